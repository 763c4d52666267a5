#pragma once

#include "db/core/object.h"
#include "platform/runtime/stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The table-driven SQL tokenizer: the first byte of each token picks a state
// from a 256-entry table, and that state reads the rest of the token. Texts
// are Windows-1252 bytes; bytes 192 to 255 are letters.
namespace vekt::db {
enum class TDbTokenType : uint8_t {
  ttUnknown,
  ttEOF,
  ttFloat,
  ttInteger,
  ttHexDecimal,
  ttNumber,
  ttSymbol,
  ttQuoted,
  ttWord,
  ttKeyword,
  ttWhitespace,
  ttComment
};

struct TDbToken {
  std::string Value;
  TDbTokenType TokenType = TDbTokenType::ttUnknown;
  bool operator==(const TDbToken &) const = default;
};

/// The tokens of a text in order; also the token list of a statement section.
using TDbTokenDynArray = std::vector<TDbToken>;

using TDbTokenOptions = uint8_t;
constexpr TDbTokenOptions toSkipUnknown = 1;
constexpr TDbTokenOptions toSkipWhitespaces = 2;
constexpr TDbTokenOptions toSkipComments = 4;
constexpr TDbTokenOptions toSkipEOF = 8;
constexpr TDbTokenOptions toUnifyWhitespaces = 16;
constexpr TDbTokenOptions toUnifyNumbers = 32;
constexpr TDbTokenOptions toDecodeStrings = 64;

class TDbTokenizer;

/// Reads a token whose first character was already read. A state leaves the
/// stream just after its token; the stream steps back over what it put back.
class TDbTokenizerState {
public:
  virtual ~TDbTokenizerState() = default;
  virtual TDbToken NextToken(runtime::TStream &stream, char first,
                             const TDbTokenizer &tokenizer) const = 0;
};

class TDbNumberState : public TDbTokenizerState {
public:
  /// Digits, an optional '.' and digits, a '-' in front when the table sends
  /// '-' here; no exponent. Without digits the symbol state reads instead.
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

class TDbQuoteState : public TDbTokenizerState {
public:
  /// Up to and including the next quote; the end of the text closes it.
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  virtual std::string EncodeString(std::string_view text, char quote) const;
  virtual std::string DecodeString(std::string_view text, char quote) const;
};

class TDbCommentState : public TDbTokenizerState {
public:
  /// The first character and the rest of its line.
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;

protected:
  /// Up to and including the first "*/", or to the end.
  static std::string ReadBlockCommentTail(runtime::TStream &stream);
  /// Which characters end a line comment: servers differ on a lone CR.
  enum class TLineEnd { CrOrLf, LfOnly };
  /// Up to the line break, which is put back.
  static std::string ReadLineCommentTail(runtime::TStream &stream,
                                         TLineEnd lineEnd = TLineEnd::CrOrLf);
  /// "--" to the end of its line or "/*" to its "*/" when \p first and the
  /// next character begin one; else the symbol that begins with \p first.
  static TDbToken SQLCommentToken(runtime::TStream &stream, char first,
                                  const TDbTokenizer &tokenizer,
                                  TLineEnd lineEnd = TLineEnd::CrOrLf);
};

/// "/* ... */" and "// ...".
class TDbCppCommentState : public TDbCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// "/* ... */" only.
class TDbCCommentState : public TDbCppCommentState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
};

/// One node of the symbol tree: the path from the root spells a symbol when
/// the node is valid.
class TDbSymbolNode {
public:
  TDbSymbolNode(TDbSymbolNode *parent, char character) : parent_(parent), character_(character) {}
  virtual ~TDbSymbolNode() = default;

  virtual TDbSymbolNode *FindChild(char c) const;
  /// The symbol this node spells.
  virtual std::string Ancestry() const;
  TDbSymbolNode *EnsureChild(char c);
  TDbSymbolNode *Parent() const { return parent_; }
  bool Valid() const { return valid_; }
  void SetValid(bool valid) { valid_ = valid; }

private:
  TDbSymbolNode *parent_;
  char character_;
  bool valid_ = false;
  std::vector<std::unique_ptr<TDbSymbolNode>> children_; // in insertion order

  friend class TDbSymbolRootNode;
};

/// The root: one valid child per byte, so every character is a symbol.
class TDbSymbolRootNode : public TDbSymbolNode {
public:
  TDbSymbolRootNode();
  TDbSymbolNode *FindChild(char c) const override;
  std::string Ancestry() const override { return ""; }
  void Add(std::string_view symbol);
  /// The longest valid symbol that starts with \p first.
  std::string NextSymbol(runtime::TStream &stream, char first) const;
};

class TDbSymbolState : public TDbTokenizerState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  virtual void AddSymbol(std::string_view symbol);

private:
  TDbSymbolRootNode root_;
};

class TDbWhitespaceState : public TDbTokenizerState {
public:
  /// Bytes 0 to 32 are whitespace.
  TDbWhitespaceState();
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  /// \p to is capped at 255.
  void SetWhitespaceChars(int from, int to, bool enable);

private:
  std::array<bool, 256> whitespace_{};
};

/// The bytes of the character of a client's encoding that starts at
/// \p character (its first two bytes at least are there).
using TDbCharacterLength = std::function<int(const char *character)>;

class TDbWordState : public TDbTokenizerState {
public:
  TDbToken NextToken(runtime::TStream &stream, char first,
                     const TDbTokenizer &tokenizer) const override;
  /// \p to is capped at 255.
  void SetWordChars(int from, int to, bool enable);
  /// A dialect's names: ASCII letters, digits and \p extraChars, and 192 to
  /// 255 when \p accented; no other byte.
  void SetNameChars(std::string_view extraChars, bool accented);

protected:
  /// With \p characterLength, a word's bytes above 127 start characters of a
  /// client encoding, each read whole: their later bytes may be ASCII ones
  /// that are no word characters (0x5C in Shift-JIS).
  void ReadByCharacters(TDbCharacterLength characterLength) {
    characterLength_ = std::move(characterLength);
  }

private:
  std::array<bool, 256> word_{};
  TDbCharacterLength characterLength_;
};

class IDbTokenizer : public virtual IInterface {
public:
  /// The tokens of \p text: never fails; an unterminated quote or comment ends
  /// with the text.
  virtual TDbTokenDynArray TokenizeBufferToList(std::string_view text,
                                                TDbTokenOptions options) const = 0;
  /// The tokens from the stream's position to its end.
  virtual TDbTokenDynArray TokenizeStreamToList(runtime::TStream &stream,
                                                TDbTokenOptions options) const = 0;
  virtual TDbTokenDynArray TokenizeBuffer(std::string_view text, TDbTokenOptions options) const = 0;
  virtual TDbTokenDynArray TokenizeStream(runtime::TStream &stream,
                                          TDbTokenOptions options) const = 0;
  virtual TDbCommentState *GetCommentState() const = 0;
  virtual TDbNumberState *GetNumberState() const = 0;
  virtual TDbQuoteState *GetQuoteState() const = 0;
  virtual TDbSymbolState *GetSymbolState() const = 0;
  virtual TDbWhitespaceState *GetWhitespaceState() const = 0;
  virtual TDbWordState *GetWordState() const = 0;
  /// Whether a ";" read outside quotes and comments ends a statement where
  /// the server reads one: false for a server not known, whose texts are
  /// never cut at a guess.
  virtual bool ReadsStatementEnds() const = 0;
};

/// Owns its six states; a subclass makes them and maps bytes to them in its
/// constructor, and the tokenizer is never changed afterwards. Every
/// tokenizer has a symbol state: states that decline a token hand it there.
class TDbTokenizer : public TDbAbstractObject, public virtual IDbTokenizer {
public:
  TDbTokenDynArray TokenizeBufferToList(std::string_view text,
                                        TDbTokenOptions options) const override;
  TDbTokenDynArray TokenizeStreamToList(runtime::TStream &stream,
                                        TDbTokenOptions options) const override;
  TDbTokenDynArray TokenizeBuffer(std::string_view text, TDbTokenOptions options) const override;
  TDbTokenDynArray TokenizeStream(runtime::TStream &stream, TDbTokenOptions options) const override;
  TDbCommentState *GetCommentState() const override { return commentState_.get(); }
  TDbNumberState *GetNumberState() const override { return numberState_.get(); }
  TDbQuoteState *GetQuoteState() const override { return quoteState_.get(); }
  TDbSymbolState *GetSymbolState() const override { return symbolState_.get(); }
  TDbWhitespaceState *GetWhitespaceState() const override { return whitespaceState_.get(); }
  TDbWordState *GetWordState() const override { return wordState_.get(); }
  bool ReadsStatementEnds() const override { return readsStatementEnds_; }

  /// Table entries \p from .. \p to (capped at 255) point to \p state; nothing
  /// changes when \p to < \p from.
  void SetCharacterState(int from, int to, TDbTokenizerState *state);

  /// The bytes a dialect hands to its states other than the symbol state.
  struct TDbCharacterMap {
    std::string_view wordChars; // besides the ASCII letters
    bool accentedWords = false; // 192 to 255 start a word
    std::string_view quoteChars;
    std::string_view commentChars;
  };
  /// The map every dialect's tokenizer starts from: bytes 0 to 32 whitespace,
  /// letters (and \p map's word characters) words, digits and '.' numbers,
  /// \p map's quote and comment characters to those states, every other byte
  /// a symbol.
  void MapCharacters(const TDbCharacterMap &map);
  /// The symbol state's token from \p first: what a declining state answers.
  TDbToken SymbolToken(runtime::TStream &stream, char first) const;

protected:
  TDbTokenizer() = default;

  std::unique_ptr<TDbCommentState> commentState_;
  std::unique_ptr<TDbNumberState> numberState_;
  std::unique_ptr<TDbQuoteState> quoteState_;
  std::unique_ptr<TDbSymbolState> symbolState_;
  std::unique_ptr<TDbWhitespaceState> whitespaceState_;
  std::unique_ptr<TDbWordState> wordState_;
  bool readsStatementEnds_ = true;

private:
  std::array<TDbTokenizerState *, 256> characterStates_{};
};

/// A token of a text and the bytes it was read from: Begin up to End,
/// counted from 0.
struct TDbTextToken {
  TDbToken Token;
  size_t Begin = 0;
  size_t End = 0;
};

/// The tokens of \p text read with no option, each with where it stands:
/// one after the other they cover the text, so the bytes between two tokens
/// are the text as written. A quote the text leaves open ends at the end of
/// the text. The last token is ttEOF, empty, at the end.
std::vector<TDbTextToken> TokenizeInPlace(const IDbTokenizer &tokenizer, std::string_view text);

/// Reading one byte and stepping back, for the states.
[[nodiscard]] bool ReadChar(runtime::TStream &stream, char &c);
void UnreadChars(runtime::TStream &stream, int count = 1);
/// Appends the later bytes of the character whose first byte ends \p text,
/// when they are all there and none is \p stop or a zero byte (no character
/// of any encoding holds one); else reads none.
void ReadCharacterTail(runtime::TStream &stream, std::string &text, char stop,
                       const TDbCharacterLength &characterLength);
/// Appends the digits that follow; the first other character is put back.
void ReadDigits(runtime::TStream &stream, std::string &text);
} // namespace vekt::db
