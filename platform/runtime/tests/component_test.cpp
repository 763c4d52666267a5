#include <gtest/gtest.h>

#include "platform/runtime/component.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <string>
#include <vector>

using namespace vekt::runtime;
using vekt::testing::MessageOf;

namespace {
using Log = std::vector<std::string>;

// Refers to one peer without owning it, the way a component refers to a linked
// mail or report component, and writes down what it goes through.
class TPart : public TComponent {
public:
  TPart(TComponent *owner, const std::string &name, Log &log) : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~TPart() override {
    log_.push_back("free " + Name());
    if (peer_) // a stale pointer here is what the sanitizer would catch
      log_.push_back(Name() + " still sees " + peer_->Name());
  }
  void SetPeer(TPart *peer) {
    if (peer_)
      peer_->RemoveFreeNotification(this);
    peer_ = peer;
    if (peer_)
      peer_->FreeNotification(this);
  }
  TPart *Peer() const { return peer_; }
  int inserts = 0;
  TComponent *victim = nullptr; // deleted when the peer goes

protected:
  void Notification(TComponent *component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opInsert)
      ++inserts;
    if (operation == opRemove && component == peer_) {
      log_.push_back(Name() + " lost " + peer_->Name());
      peer_ = nullptr;
      delete victim;
      victim = nullptr;
    }
  }

private:
  Log &log_;
  TPart *peer_ = nullptr;
};
} // namespace

TEST(TComponent, OwnerFreesWhatItOwnsLastInsertedFirst) {
  Log log;
  {
    TComponent owner;
    CreateComponent<TPart>(owner, "A", log);
    TPart *b = CreateComponent<TPart>(owner, "B", log);
    CreateComponent<TPart>(owner, "C", log);
    ASSERT_EQ(owner.ComponentCount(), 3);
    EXPECT_EQ(owner.Components(1), b);
    EXPECT_EQ(b->Owner(), &owner);
    EXPECT_THROW(owner.Components(3), EListError);
  }
  EXPECT_EQ(log, Log({"free C", "free B", "free A"}));
}

TEST(TComponent, DestroyedComponentLeavesItsOwnerAndItsLinks) {
  struct Case {
    const char *name;
    bool sameOwner;
    bool deleteFirstB; // otherwise A goes first
    Log expected;
  };
  const Case cases[] = {
      // The derived destructor runs first, while the peer is still there.
      {"siblings, B first", true, true, {"free B", "B still sees A", "A lost B", "free A"}},
      {"siblings, A first", true, false, {"free A", "A still sees B", "B lost A", "free B"}},
      {"strangers, B first", false, true, {"free B", "B still sees A", "A lost B", "free A"}},
      {"strangers, A first", false, false, {"free A", "A still sees B", "B lost A", "free B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    TComponent owner1, owner2;
    TPart *a = CreateComponent<TPart>(owner1, "A", log);
    TPart *b = CreateComponent<TPart>(c.sameOwner ? owner1 : owner2, "B", log);
    a->SetPeer(b);
    b->SetPeer(a);
    delete (c.deleteFirstB ? b : a);
    EXPECT_EQ(owner1.ComponentCount() + owner2.ComponentCount(), 1);
    delete (c.deleteFirstB ? a : b);
    EXPECT_EQ(log, c.expected);
  }
}

TEST(TComponent, OwnerDestructionTellsTheSiblingsLeft) {
  Log log;
  {
    TComponent owner;
    TPart *a = CreateComponent<TPart>(owner, "A", log);
    TPart *b = CreateComponent<TPart>(owner, "B", log);
    TPart *c = CreateComponent<TPart>(owner, "C", log);
    a->SetPeer(c);
    c->SetPeer(a);
    b->SetPeer(a);
  }
  // C is taken out and A drops it before C goes; B and C go while A is there.
  EXPECT_EQ(log,
            Log({"A lost C", "free C", "C still sees A", "free B", "B still sees A", "free A"}));
}

TEST(TComponent, RemovedLinkIsNoLongerTold) {
  Log log;
  auto a = std::make_unique<TPart>(nullptr, "A", log);
  auto b = std::make_unique<TPart>(nullptr, "B", log);
  a->SetPeer(b.get());
  a->SetPeer(nullptr);
  b.reset();
  EXPECT_EQ(log, Log({"free B"}));
}

TEST(TComponent, NotificationMayDeleteOtherComponents) {
  Log log;
  {
    TComponent owner;
    TPart *watcher = CreateComponent<TPart>(owner, "W", log);
    CreateComponent<TPart>(owner, "V", log);
    TPart *target = CreateComponent<TPart>(owner, "T", log);
    watcher->victim = owner.FindComponent("v");
    watcher->SetPeer(target);
  }
  EXPECT_EQ(log, Log({"W lost T", "free V", "free T", "free W"}));
}

TEST(TComponent, OwnedComponentsHearOfNewcomers) {
  Log log;
  TComponent owner;
  TPart *a = CreateComponent<TPart>(owner, "A", log);
  // A joined its owner while only its TComponent part existed.
  EXPECT_EQ(a->inserts, 0);
  CreateComponent<TPart>(owner, "B", log);
  EXPECT_EQ(a->inserts, 1);
}

TEST(TComponent, NamesAreIdentifiersUniqueWithinTheOwner) {
  Log log;
  TComponent owner, other;
  TPart *a = CreateComponent<TPart>(owner, "Nfe1", log);
  TPart *b = CreateComponent<TPart>(owner, "", log);
  struct Case {
    const char *name;
    const char *message;
  };
  const Case cases[] = {
      {"1abc", "'1abc' is not a valid component name"},
      {"com espaço", "'com espaço' is not a valid component name"},
      {"NFE1", "A component named NFE1 already exists"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EComponentError>([&] { b->SetName(c.name); }), c.message);
    EXPECT_EQ(b->Name(), "");
  }
  b->SetName("_Mail2");
  EXPECT_EQ(owner.FindComponent("_mail2"), b);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  a->SetTag(42);
  EXPECT_EQ(a->Tag(), 42);

  // Moving to another owner: refused while the name is taken there.
  TPart *clash = CreateComponent<TPart>(other, "NFE1", log);
  EXPECT_THROW(other.InsertComponent(a), EComponentError);
  EXPECT_EQ(a->Owner(), &owner);
  delete clash;
  other.InsertComponent(a);
  EXPECT_EQ(a->Owner(), &other);
  EXPECT_EQ(owner.ComponentCount(), 1);
  other.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  delete a;
}

TEST(TComponent, LinkEndsEvenWhenAnOverrideSkipsTheBase) {
  // An override that forgets the base call must not keep the destroyed
  // component's link alive (nor make its destructor loop).
  class TDeaf : public TComponent {
  public:
    int removals = 0;

  protected:
    void Notification(TComponent *, TOperation operation) override {
      removals += operation == opRemove;
    }
  };
  TDeaf deaf;
  auto mail = std::make_unique<TComponent>();
  mail->FreeNotification(&deaf);
  mail.reset();
  EXPECT_EQ(deaf.removals, 1);
}
