/*
 * Converts between the raw bytes of a record slot and the value types callers ask for, and
 * describes the columns that fields are made from. A typed write is checked or cut, packed into a
 * local slot and handed by SetData to the dataset; a read comes back through GetData and is
 * unpacked by the type's getter. Blob contents skip the slots and travel through the dataset's
 * streams. TField's own conversions either raise an access error or lean on a neighbouring
 * conversion, so a subclass overrides just those it supports. While Validate runs, GetData answers
 * with the pending value instead of the stored one.
 */
#include "db/dataset/fields.h"

#include "db/dataset/dataset.h"
#include "db/dataset/db_error.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vekt::db::dataset {
std::string FieldTypeName(TFieldType type) {
  // Indexed by the enum's value, so the entries must keep TFieldType's order. The assertion below
  // catches a missing or extra name, but not two names swapped.
  static const char *const names[] = {
      "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
      "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
      "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
      "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd"};
  static_assert(std::size(names) == ftFMTBcd + 1);
  // The range test keeps a value cast from an arbitrary integer from indexing outside the table.
  return type >= ftUnknown && type <= ftFMTBcd ? names[type] : "Unknown";
}

std::vector<std::string> SplitNames(const std::string &names) {
  std::vector<std::string> list;
  size_t start = 0;
  // The comparison includes names.size() so that a final name without a separator is still
  // handled. For " A; ;B" the pieces end at 2, 4 and 6 and give A and B; start then becomes 7,
  // past the size of 6, and the loop ends.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos)
      end = names.size();
    std::string name = runtime::Trim(names.substr(start, end - start));
    if (!name.empty())
      list.push_back(std::move(name));
    start = end + 1;
  }
  return list;
}

bool IsBlobType(TFieldType type) {
  // Relies on the enum's order: ftBlob to ftTypedBinary are adjacent, while the two Ora types come
  // later and need their own tests. A type inserted within that range becomes a blob type too.
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}

TField::TField(TFieldType dataType, int size) : size_(size), dataType_(dataType) {}

TField::~TField() = default;

void TField::SetFieldName(const std::string &name) {
  // The name is fixed while the dataset is open; a field without a dataset can be renamed freely.
  if (dataSet_ && dataSet_->Active())
    DatabaseError(SDataSetOpen, dataSet_);
  fieldName_ = name;
}

std::string TField::DisplayName() const {
  return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

int TField::DisplayWidth() const {
  return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth();
}

int TField::Index() const {
  if (!dataSet_)
    return -1;
  // Searches by address, not by name, so the answer follows the dataset's current field order. The
  // cost grows with the number of fields.
  for (int i = 0; i < dataSet_->FieldCount(); ++i)
    if (&dataSet_->Fields(i) == this)
      return i;
  return -1;
}

void TField::SetSize(int size) {
  // DataSize of text and byte fields is derived from the size, so a change while open would make
  // the field disagree with the slots already laid out in the record buffers.
  if (dataSet_ && dataSet_->Active())
    DatabaseError(SDataSetOpen, dataSet_);
  size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_ && dataSet_->Active())
    DatabaseError(SDataSetOpen, dataSet_);
  fieldKind_ = kind;
}

int TField::DataSize() const {
  // Zero means no slot. Subclasses that keep their value in the record buffer override this, and
  // GetData and SetData count on it matching the bytes their getters and setters pass.
  return 0;
}

bool TField::GetData(void *buffer) const {
  if (!dataSet_)
    DatabaseError(runtime::Format(SNoDataSet, DisplayName()));
  // During Validate the pending value hides the stored one. The separate null flag is needed
  // because a null validating_ alone means that no validation is running.
  if (validating_ || validatingNull_) {
    if (validatingNull_)
      return false;
    if (buffer)
      std::memcpy(buffer, validating_, DataSize());
    return true;
  }
  // The cast is needed because the dataset takes a non-const field; with a null buffer this call
  // just asks whether a value is present.
  return dataSet_->GetFieldData(const_cast<TField &>(*this), buffer);
}

void TField::SetData(const void *buffer) {
  if (!dataSet_)
    DatabaseError(runtime::Format(SNoDataSet, DisplayName()));
  const TDataSetState state = dataSet_->State();
  // Read-only is enforced just for data fields in edit or insert state. In the other states, and
  // for calculated or lookup fields, the write goes on to the dataset, which can thus still fill
  // them.
  if (readOnly_ && fieldKind_ == fkData && (state == dsEdit || state == dsInsert))
    DatabaseError(runtime::Format(SFieldReadOnly, DisplayName()), dataSet_);
  dataSet_->SetFieldData(*this, buffer);
}

void TField::Validate(const void *buffer) {
  // Without a handler there is nobody to show the pending value to, so the field's state stays
  // untouched.
  if (!OnValidate)
    return;
  // While the handler runs the field reads the value being written.
  validating_ = buffer;
  validatingNull_ = buffer == nullptr;
  try {
    OnValidate(*this);
  } catch (...) {
    // Reset before rethrowing: otherwise later reads would keep using a buffer that may be gone by
    // then. The exception itself goes on to the caller, which is how a handler refuses the value.
    validating_ = nullptr;
    validatingNull_ = false;
    throw;
  }
  validating_ = nullptr;
  validatingNull_ = false;
}

void TField::Change() {
  if (OnChange)
    OnChange(*this);
}

bool TField::IsNull() const {
  // A null buffer asks for presence without copying, so this also works for types with no slot of
  // their own.
  return !GetData(nullptr);
}

void TField::AccessError(const char *typeName) const {
  throw EDatabaseError(runtime::Format(SFieldAccessError, DisplayName(), typeName));
}

void TField::CheckRange(const std::string &value, bool inside, const std::string &low,
                        const std::string &high) const {
  // The caller makes the comparison in its own number type; the texts serve the message alone.
  // This lets integers and floats share the check without converting one to the other.
  if (!inside)
    throw EDatabaseError(runtime::Format(SFieldRangeError, value, DisplayName(), low, high));
}

std::string TField::GetAsString() const {
  // AccessError does not return, so the base getters need no return statement. A subclass that
  // leaves one as it is refuses that conversion.
  AccessError("String");
}
void TField::SetAsStringValue(const std::string &) {
  AccessError("String");
}
int TField::GetAsInteger() const {
  AccessError("Integer");
}
void TField::SetAsIntegerValue(int) {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
  // Falls back on GetAsInteger. A subclass whose GetAsInteger calls GetAsLargeInt must therefore
  // override this one, or the two would call each other without end.
  return GetAsInteger();
}
void TField::SetAsLargeIntValue(int64_t value) {
  // Checked before narrowing, since the fallback setter takes an int. In a class that keeps this
  // version, 3000000000 raises an error instead of wrapping to a negative number.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    AccessError("Largeint");
  SetAsIntegerValue(static_cast<int>(value));
}
double TField::GetAsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloatValue(double) {
  AccessError("Float");
}
runtime::Currency TField::GetAsCurrency() const {
  return runtime::Currency(GetAsFloat());
}
void TField::SetAsCurrencyValue(runtime::Currency value) {
  SetAsFloatValue(value.ToDouble());
}
runtime::TDateTime TField::GetAsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTimeValue(runtime::TDateTime) {
  AccessError("DateTime");
}
bool TField::GetAsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
  AccessError("Boolean");
}
runtime::Variant TField::GetAsVariant() const {
  AccessError("Variant");
}

void TField::SetAsWideStringValue(const std::u16string &value) {
  // The counterpart of the integer fallback: it ends in SetAsStringValue, so a class whose text
  // setter calls the wide setter must override the wide one, as TWideStringField does.
  SetAsStringValue(runtime::Utf16ToCp1252(value));
}

runtime::Variant TField::AsVariant() const {
  // Null has to be asked first, because the typed getters turn a null into 0, false or an empty
  // text and the difference would be lost.
  return IsNull() ? runtime::Null() : GetAsVariant();
}

void TField::SetAsVariant(const runtime::Variant &value) {
  using namespace runtime;
  // The variant's type, not the field's, picks the setter; the field then converts or refuses. An
  // int64 variant put into a string field, for example, is stored as its decimal digits.
  switch (value.VarType()) {
  case varEmpty:
  case varNull:
    Clear();
    break;
  case varBoolean:
    SetAsBoolean(value.AsBoolean());
    break;
  case varInt64:
    SetAsLargeInt(value.AsInt64());
    break;
  case varDouble:
    SetAsFloat(value.AsDouble());
    break;
  case varCurrency:
    SetAsCurrency(value.AsCurrency());
    break;
  case varDate:
    SetAsDateTime(value.AsDateTime());
    break;
  case varOleStr:
    // Calls the virtual wide setter directly so that a wide field receives the UTF-16 text
    // unchanged, while other fields get it through the Windows-1252 form.
    SetAsWideStringValue(value.AsUnicodeString());
    break;
  default:
    SetAsString(value.AsString());
    break;
  }
}

// Strings.

TStringField::TStringField(int size) : TField(ftString, size) {}

std::string TStringField::GetAsString() const {
  // DataSize is Size + 1, which leaves room for the terminator. A null field and an empty text
  // both come back as "".
  std::string slot(DataSize(), '\0');
  if (!GetData(slot.data()))
    return "";
  return std::string(slot.c_str()); // up to the terminating zero
}

void TStringField::SetAsStringValue(const std::string &value) {
  // The slot is a terminated text: a zero byte inside would end it early.
  if (value.find('\0') < value.find_last_not_of('\0') + 1)
    DatabaseError(runtime::Format(SFieldZeroByte, DisplayName()));
  // Longer texts are cut to the field's size; the slot stays terminated.
  std::string slot(DataSize(), '\0');
  // At most Size bytes are copied into Size + 1 zeroed ones, so the last stays zero: with Size 3,
  // "ABCDE" is stored as "ABC". An empty text is written as an all-zero slot, not through Clear.
  std::memcpy(slot.data(), value.data(), std::min<size_t>(value.size(), Size()));
  SetData(slot.data());
}

int TStringField::GetAsInteger() const {
  // Conversions of a string field go through its text, so a null and an empty value reach the
  // parser alike, as "".
  return runtime::StrToInt(GetAsString());
}
void TStringField::SetAsIntegerValue(int value) {
  SetAsStringValue(std::to_string(value));
}
int64_t TStringField::GetAsLargeInt() const {
  return runtime::StrToInt64(GetAsString());
}
void TStringField::SetAsLargeIntValue(int64_t value) {
  SetAsStringValue(std::to_string(value));
}
double TStringField::GetAsFloat() const {
  return runtime::StrToFloat(GetAsString());
}
void TStringField::SetAsFloatValue(double value) {
  SetAsStringValue(runtime::FloatToStr(value));
}
runtime::TDateTime TStringField::GetAsDateTime() const {
  return runtime::StrToDateTime(GetAsString());
}
void TStringField::SetAsDateTimeValue(runtime::TDateTime value) {
  SetAsStringValue(runtime::DateTimeToStr(value));
}
// The first letter decides: T (true) or Y (yes) is true.
bool TStringField::GetAsBoolean() const {
  const std::string text = GetAsString();
  // Letter case is ignored and the rest of the text is not looked at: "yes" is true, while "1" and
  // an empty or null value are false.
  const char first = text.empty() ? '\0' : runtime::UpperCase(text.substr(0, 1))[0];
  return first == 'T' || first == 'Y';
}
void TStringField::SetAsBooleanValue(bool value) {
  SetAsStringValue(value ? "T" : "F");
}
runtime::Variant TStringField::GetAsVariant() const {
  return GetAsString();
}

// Wide strings.

TWideStringField::TWideStringField(int size) : TField(ftWideString, size) {}

std::u16string TWideStringField::AsWideString() const {
  // Size counts UTF-16 units, so Size + 1 units are exactly the 2 * Size + 2 bytes of DataSize.
  std::u16string slot(Size() + 1, u'\0');
  if (!GetData(slot.data()))
    return u"";
  return std::u16string(slot.c_str());
}
std::string TWideStringField::GetAsString() const {
  return runtime::Utf16ToCp1252(AsWideString());
}
void TWideStringField::SetAsStringValue(const std::string &value) {
  // Widens and passes on, so the zero check and the cut to Size live in the wide setter alone.
  SetAsWideStringValue(runtime::Cp1252ToUtf16(value));
}
void TWideStringField::SetAsWideStringValue(const std::u16string &value) {
  // A terminated slot too, as TStringField's.
  if (value.find(u'\0') < value.find_last_not_of(u'\0') + 1)
    DatabaseError(runtime::Format(SFieldZeroByte, DisplayName()));
  std::u16string slot(Size() + 1, u'\0');
  std::copy_n(value.begin(), std::min<size_t>(value.size(), Size()), slot.begin());
  SetData(slot.data());
}
runtime::Variant TWideStringField::GetAsVariant() const {
  return AsWideString();
}

// Integers.

static int IntegerSize(TFieldType type) {
  // The 4 covers both ftInteger and ftAutoInc. Reading, writing and the default range all follow
  // from this width, so a new integer type has to be placed here first.
  return type == ftSmallint ? 2 : type == ftLargeint ? 8 : 4;
}

TIntegerField::TIntegerField() : TIntegerField(ftInteger) {}
TIntegerField::TIntegerField(TFieldType type) : TField(type, 0) {}
TSmallintField::TSmallintField() : TIntegerField(ftSmallint) {}
TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc) {}
TLargeintField::TLargeintField() : TIntegerField(ftLargeint) {}

int TIntegerField::DataSize() const {
  return IntegerSize(DataType());
}

int TIntegerField::DefaultDisplayWidth() const {
  // The first and last widths hold the longest value with its sign: -32768 takes 6 characters and
  // -2147483648 takes 11. The 15 for 64 bits is narrower than the longest value, which takes 20.
  return DataType() == ftSmallint ? 6 : DataType() == ftLargeint ? 15 : 11;
}

bool TIntegerField::ReadInteger(int64_t &value) const {
  // Reads into a variable of the slot's exact width and then widens it, which carries the sign
  // along. ReadSlot zeroes the variable first, so it is defined even when the field is null.
  switch (DataSize()) {
  case 2: {
    int16_t v;
    const bool present = ReadSlot(v);
    value = v;
    return present;
  }
  case 8:
    return ReadSlot(value);
  default: {
    int32_t v;
    const bool present = ReadSlot(v);
    value = v;
    return present;
  }
  }
}

void TIntegerField::WriteInteger(int64_t value) {
  int64_t low, high;
  switch (DataSize()) {
  case 2:
    low = std::numeric_limits<int16_t>::min(), high = std::numeric_limits<int16_t>::max();
    break;
  case 8:
    low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    break;
  default:
    low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    break;
  }
  // A configured range replaces the type's own, and setting one limit is enough to switch it on.
  // With MaxValue 100 and MinValue left at 0 the range is 0 to 100, so -1 is refused.
  if (MinValue != 0 || MaxValue != 0)
    low = MinValue, high = MaxValue;
  CheckRange(std::to_string(value), value >= low && value <= high, std::to_string(low),
             std::to_string(high));
  // The value is narrowed to the slot's width before its address is passed on, because SetData
  // takes untyped bytes and the dataset reads DataSize of them.
  if (DataSize() == 2) {
    const int16_t v = static_cast<int16_t>(value);
    SetData(&v);
  } else if (DataSize() == 8) {
    SetData(&value);
  } else {
    const int32_t v = static_cast<int32_t>(value);
    SetData(&v);
  }
}

std::string TIntegerField::GetAsString() const {
  int64_t value;
  return ReadInteger(value) ? std::to_string(value) : "";
}
void TIntegerField::SetAsStringValue(const std::string &value) {
  // An empty text means null here, not zero, and skips the range check. Other texts are parsed as
  // 64 bits so that WriteInteger judges them against the field's range.
  if (value.empty()) {
    Clear();
    return;
  }
  WriteInteger(runtime::StrToInt64(value));
}
int TIntegerField::GetAsInteger() const {
  int64_t value;
  if (!ReadInteger(value))
    return 0;
  // Matters for 64-bit fields: a stored 3000000000 raises an access error instead of being cut to
  // an int. Null gives 0.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    AccessError("Integer");
  return static_cast<int>(value);
}
void TIntegerField::SetAsIntegerValue(int value) {
  WriteInteger(value);
}
int64_t TIntegerField::GetAsLargeInt() const {
  int64_t value;
  return ReadInteger(value) ? value : 0;
}
void TIntegerField::SetAsLargeIntValue(int64_t value) {
  WriteInteger(value);
}
double TIntegerField::GetAsFloat() const {
  // A double holds whole numbers exactly up to 2^53; larger 64-bit values may be rounded.
  return static_cast<double>(GetAsLargeInt());
}
void TIntegerField::SetAsFloatValue(double value) {
  WriteInteger(runtime::Round(value));
}
bool TIntegerField::GetAsBoolean() const {
  return GetAsLargeInt() != 0;
}
runtime::Variant TIntegerField::GetAsVariant() const {
  // Every width is handed out as a 64-bit variant, so callers see one integer kind.
  return GetAsLargeInt();
}

// Booleans.

TBooleanField::TBooleanField() : TField(ftBoolean, 0) {}

bool TBooleanField::GetAsBoolean() const {
  int16_t value;
  return ReadSlot(value) && value != 0;
}
void TBooleanField::SetAsBooleanValue(bool value) {
  // True is stored as -1, all bits set, but reading accepts any nonzero value.
  const int16_t slot = value ? -1 : 0;
  SetData(&slot);
}
std::string TBooleanField::GetAsString() const {
  int16_t value;
  if (!ReadSlot(value))
    return "";
  return value != 0 ? trueText_ : falseText_;
}
// The text, or its beginning, of either value (letter case ignored).
void TBooleanField::SetAsStringValue(const std::string &value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // The known text is cut to the input's length before comparing: "fa" is compared with "Fa" and
  // matches. A longer input such as "Falsey" is compared with the whole "False" and fails. False
  // is tried first, so it would win if both texts began alike.
  if (runtime::SameText(value, falseText_.substr(0, value.size())))
    SetAsBooleanValue(false);
  else if (runtime::SameText(value, trueText_.substr(0, value.size())))
    SetAsBooleanValue(true);
  else
    throw EDatabaseError(runtime::Format(SInvalidBoolValue, value, DisplayName()));
}
int TBooleanField::GetAsInteger() const {
  // Gives 1 for true although the slot holds -1; null counts as 0.
  return GetAsBoolean() ? 1 : 0;
}
runtime::Variant TBooleanField::GetAsVariant() const {
  return GetAsBoolean();
}

// Floats.

TFloatField::TFloatField() : TFloatField(ftFloat) {}
TFloatField::TFloatField(TFieldType type) : TField(type, 0) {}
TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {
  // Switches DisplayText to money. The flag is separate from the data type, so a plain float field
  // can be shown as money as well.
  Currency = true;
}

int TFloatField::DataSize() const {
  // Ten is the width of the x87 value itself; a long double variable takes more memory because of
  // padding, so sizeof would be wrong here.
  return DataType() == ftCurrency ? 10 : 8;
}

bool TFloatField::ReadFloat(double &value) const {
  if (DataType() != ftCurrency)
    return ReadSlot(value);
  static_assert(std::numeric_limits<long double>::digits == 64, "the x87 80-bit float");
  // ReadSlot zeroes the whole variable and the dataset fills its first ten bytes. The assertion
  // above stops the build where long double has another format. Narrowing to double drops digits
  // beyond its 53-bit precision.
  long double extended;
  const bool present = ReadSlot(extended);
  value = static_cast<double>(extended);
  return present;
}

void TFloatField::SetAsFloatValue(double value) {
  // Both limits at 0 mean no range. With either set, both apply, and a NaN is refused too since
  // its comparisons are false.
  if (MinValue != 0 || MaxValue != 0)
    CheckRange(runtime::FloatToStr(value), value >= MinValue && value <= MaxValue,
               runtime::FloatToStr(MinValue), runtime::FloatToStr(MaxValue));
  if (DataType() == ftCurrency) {
    long double extended = value; // its first ten bytes are the x87 value
    SetData(&extended);
  } else {
    SetData(&value);
  }
}

double TFloatField::GetAsFloat() const {
  double value;
  return ReadFloat(value) ? value : 0;
}
std::string TFloatField::GetAsString() const {
  double value;
  return ReadFloat(value) ? runtime::FloatToStrF(value, runtime::ffGeneral, Precision, 0) : "";
}
std::string TFloatField::DisplayText() const {
  double value;
  if (!ReadFloat(value))
    return "";
  // Money uses the number of decimals in the runtime's format settings; without the flag the text
  // is the same as AsString. Null shows as empty in both cases.
  if (Currency)
    return runtime::FloatToStrF(value, runtime::ffCurrency, Precision,
                                runtime::FormatSettings().CurrencyDecimals);
  return GetAsString();
}
void TFloatField::SetAsStringValue(const std::string &value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetAsFloatValue(runtime::StrToFloat(value));
}
int TFloatField::GetAsInteger() const {
  // Rounds to 64 bits first and then checks, so a value that rounds outside the int range raises
  // an error.
  const int64_t value = GetAsLargeInt();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    AccessError("Integer");
  return static_cast<int>(value);
}
int64_t TFloatField::GetAsLargeInt() const {
  // This override is required: GetAsInteger above calls it, while the base version would call
  // GetAsInteger back.
  return runtime::Round(GetAsFloat());
}
void TFloatField::SetAsIntegerValue(int value) {
  SetAsFloatValue(value);
}
runtime::Currency TFloatField::GetAsCurrency() const {
  return runtime::Currency(GetAsFloat());
}
void TFloatField::SetAsCurrencyValue(runtime::Currency value) {
  SetAsFloatValue(value.ToDouble());
}
runtime::Variant TFloatField::GetAsVariant() const {
  return GetAsFloat();
}

// Dates and times.

TDateTimeField::TDateTimeField() : TDateTimeField(ftDateTime) {}
TDateTimeField::TDateTimeField(TFieldType type) : TField(type, 0) {}
TDateField::TDateField() : TDateTimeField(ftDate) {}
TTimeField::TTimeField() : TDateTimeField(ftTime) {}

int TDateTimeField::DefaultDisplayWidth() const {
  return DataType() == ftDateTime ? 18 : 10;
}

runtime::TDateTime TDateTimeField::GetAsDateTime() const {
  double days;
  // Null gives a default TDateTime, so callers that must tell it from a real value need IsNull.
  return ReadSlot(days) ? runtime::TDateTime(days) : runtime::TDateTime();
}
void TDateTimeField::SetAsDateTimeValue(runtime::TDateTime value) {
  const double days = value.Value();
  SetData(&days);
}
std::string TDateTimeField::GetAsString() const {
  double days;
  if (!ReadSlot(days))
    return "";
  const runtime::TDateTime value(days);
  // The three types share one slot layout, a count of days as a double; just the text form
  // differs. A stored 0.25 is a quarter of a day, which a time field shows as six in the morning.
  switch (DataType()) {
  case ftDate:
    return runtime::DateToStr(value);
  case ftTime:
    return runtime::TimeToStr(value);
  default:
    return runtime::DateTimeToStr(value);
  }
}
void TDateTimeField::SetAsStringValue(const std::string &value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Parsing follows the same split as formatting, so a date field takes a date text and a time
  // field a time text.
  switch (DataType()) {
  case ftDate:
    SetAsDateTimeValue(runtime::StrToDate(value));
    break;
  case ftTime:
    SetAsDateTimeValue(runtime::StrToTime(value));
    break;
  default:
    SetAsDateTimeValue(runtime::StrToDateTime(value));
    break;
  }
}
double TDateTimeField::GetAsFloat() const {
  return GetAsDateTime().Value();
}
void TDateTimeField::SetAsFloatValue(double value) {
  SetAsDateTimeValue(runtime::TDateTime(value));
}
runtime::Variant TDateTimeField::GetAsVariant() const {
  return GetAsDateTime();
}

// Bytes.

TBytesField::TBytesField(int size) : TField(ftBytes, size) {}

std::string TBytesField::GetAsString() const {
  std::string slot(DataSize(), '\0');
  if (!GetData(slot.data()))
    return "";
  int16_t count;
  std::memcpy(&count, slot.data(), 2);
  // The stored count is clamped before use, so a negative or too large one cannot reach beyond the
  // slot. With Size 16, a count of 20 gives 16 bytes and -1 gives none.
  const int length = std::clamp<int>(count, 0, Size());
  return slot.substr(2, length);
}
void TBytesField::SetAsStringValue(const std::string &value) {
  std::string slot(DataSize(), '\0');
  // Bytes beyond Size are dropped and the count records what was kept. For "abc" with Size 16 the
  // slot has 18 bytes: the count 3, the three bytes, then zeros. Zero bytes in the value survive,
  // since the length is stored.
  const int16_t count = static_cast<int16_t>(std::min<size_t>(value.size(), Size()));
  std::memcpy(slot.data(), &count, 2);
  std::memcpy(slot.data() + 2, value.data(), count);
  SetData(slot.data());
}
runtime::Variant TBytesField::GetAsVariant() const {
  return GetAsString();
}

// Blobs.

TBlobField::TBlobField() : TBlobField(ftBlob) {}
TBlobField::TBlobField(TFieldType type) : TField(type, 0) {}
TMemoField::TMemoField() : TBlobField(ftMemo) {}

std::string TBlobField::GetAsString() const {
  if (!DataSet())
    DatabaseError(runtime::Format(SNoDataSet, DisplayName()));
  // The stream belongs to this call and is released on return. The cast is needed because the
  // dataset takes a non-const field even for reading.
  const std::unique_ptr<runtime::TStream> stream =
      DataSet()->CreateBlobStream(const_cast<TBlobField &>(*this), bmRead);
  std::string bytes(stream->Size(), '\0');
  // The text is sized from the stream, then filled from position 0, wherever the stream stood
  // after being opened.
  stream->SetPosition(0);
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}
void TBlobField::SetAsStringValue(const std::string &value) {
  if (!DataSet())
    DatabaseError(runtime::Format(SNoDataSet, DisplayName()));
  // The stream hands its bytes to the record when it goes.
  const std::unique_ptr<runtime::TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  // The whole value is written at once, and bytes of any kind are accepted because the length is
  // passed along.
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}
runtime::Variant TBlobField::GetAsVariant() const {
  return GetAsString();
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size) {
  // Just the text and byte types use the size; the others have a fixed slot or none. The new field
  // has no name and no dataset yet, and the caller owns it.
  switch (type) {
  case ftString:
    return std::make_unique<TStringField>(size);
  case ftSmallint:
    return std::make_unique<TSmallintField>();
  case ftInteger:
    return std::make_unique<TIntegerField>();
  case ftAutoInc:
    return std::make_unique<TAutoIncField>();
  case ftLargeint:
    return std::make_unique<TLargeintField>();
  case ftBoolean:
    return std::make_unique<TBooleanField>();
  case ftFloat:
    return std::make_unique<TFloatField>();
  case ftCurrency:
    return std::make_unique<TCurrencyField>();
  case ftDate:
    return std::make_unique<TDateField>();
  case ftTime:
    return std::make_unique<TTimeField>();
  case ftDateTime:
    return std::make_unique<TDateTimeField>();
  case ftBytes:
    return std::make_unique<TBytesField>(size);
  case ftWideString:
    return std::make_unique<TWideStringField>(size);
  case ftBlob:
    return std::make_unique<TBlobField>();
  case ftMemo:
    return std::make_unique<TMemoField>();
  default:
    // Types without a class land here, among them some that IsBlobType accepts, such as ftGraphic,
    // so callers must test for null.
    return nullptr;
  }
}

const TFieldDef &TFieldDefs::operator[](int index) const {
  // Checked here because the vector's own indexing does no range check.
  if (index < 0 || index >= Count())
    runtime::RaiseListIndexError(index);
  return defs_[index];
}

TFieldDef &TFieldDefs::Add(const std::string &name, TFieldType type, int size, bool required) {
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // Taken before the definition is appended, so the first gets 1, the second 2.
  def.FieldNo = Count() + 1;
  defs_.push_back(def);
  // The reference lets the caller set the remaining members, such as Precision. It lasts until the
  // next Add or Clear, since the vector may move its elements.
  return defs_.back();
}

int TFieldDefs::IndexOf(const std::string &name) const {
  // Add accepts duplicate names, and the first match in column order wins.
  for (int i = 0; i < Count(); ++i)
    if (runtime::AnsiSameText(defs_[i].Name, name))
      return i;
  return -1;
}

const TFieldDef *TFieldDefs::Find(const std::string &name) const {
  const int index = IndexOf(name);
  // The pointer refers into the vector and has the same short life as the reference from Add.
  return index < 0 ? nullptr : &defs_[index];
}
} // namespace vekt::db::dataset
