#pragma once

#include "db/dataset/field_types.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Fields: typed views of one column of a dataset's current record. A field
// holds no value of its own: it reads and writes the dataset's record buffer
// through GetFieldData and SetFieldData, in its type's slot layout:
//   ftString       Size + 1 bytes, zero-terminated Windows-1252 text
//   ftWideString   2 * Size + 2 bytes, zero-terminated UTF-16 text
//   ftSmallint 2, ftInteger and ftAutoInc 4, ftLargeint 8: signed integers
//   ftBoolean      2 bytes, 0 false, anything else true (written as -1)
//   ftFloat        8 bytes, double
//   ftCurrency     10 bytes, x87 extended float
//   ftDate, ftTime, ftDateTime  8 bytes, TDateTime's days as a double
//   ftBytes        Size + 2 bytes: a 16-bit count, then the bytes
// and blobs and memos through the dataset's blob streams.
namespace vekt::db::dataset {
class TDataSet;

/// One field of a dataset. Made without a dataset; TDataSet::AddField (a
/// persistent field) or the dataset's default fields attach it.
class TField {
public:
  virtual ~TField();
  TField(const TField &) = delete;
  TField &operator=(const TField &) = delete;

  TDataSet *DataSet() const { return dataSet_; }
  const std::string &FieldName() const { return fieldName_; }
  void SetFieldName(const std::string &name);
  /// The display label, or the field name when it has none.
  std::string DisplayName() const;
  void SetDisplayLabel(const std::string &label) { displayLabel_ = label; }
  /// Characters a grid column shows; each type has its own default.
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  /// The 1-based column of the dataset's source; 0 for fields of no column.
  int FieldNo() const { return fieldNo_; }
  /// The position among the dataset's fields; -1 without a dataset.
  int Index() const;
  int Size() const { return size_; }
  /// \throws EDatabaseError while the dataset is open.
  void SetSize(int size);
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  TFieldKind FieldKind() const { return fieldKind_; }
  /// \throws EDatabaseError while the dataset is open.
  void SetFieldKind(TFieldKind kind);
  /// True for every kind but data.
  TFieldType DataType() const { return dataType_; }
  /// Bytes of the field's slot in a record buffer; 0 for blobs.
  virtual int DataSize() const;

  // A lookup field: its value is LookupResultField of the row of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet *LookupDataSet = nullptr;
  std::string KeyFields, LookupKeyFields, LookupResultField;

  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string &value) { SetAsStringValue(value); }
  int AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int value) { SetAsIntegerValue(value); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  runtime::Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(runtime::Currency value) { SetAsCurrencyValue(value); }
  runtime::TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(runtime::TDateTime value) { SetAsDateTimeValue(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  /// The value as a variant; Null for a null field. Blobs and memos give
  /// their bytes as text.
  runtime::Variant AsVariant() const;
  /// Null or empty clears the field; any other value is written through the
  /// setter of its kind.
  void SetAsVariant(const runtime::Variant &value);
  runtime::Variant Value() const { return AsVariant(); }
  void SetValue(const runtime::Variant &value) { SetAsVariant(value); }
  /// The text a grid shows: AsString, with money for a currency float.
  virtual std::string DisplayText() const { return AsString(); }
  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  /// Runs before a value is written in edit or insert state; inside it the
  /// field reads the value being written. An exception refuses the value.
  std::function<void(TField &)> OnValidate;
  /// Runs after the field's value changed.
  std::function<void(TField &)> OnChange;

  // The framework's side, for datasets.
  /// Copies the field's slot into \p buffer (DataSize bytes) unless it is
  /// null; a null \p buffer only asks. True when the value is not null.
  /// \throws EDatabaseError without a dataset.
  bool GetData(void *buffer) const;
  /// Writes \p buffer (DataSize bytes) as the field's value; null clears it.
  /// \throws EDatabaseError without a dataset, or for a read-only data field
  /// being edited; whatever the dataset's SetFieldData raises.
  void SetData(const void *buffer);
  /// Runs OnValidate with \p buffer as the value the field reads.
  void Validate(const void *buffer);
  /// Runs OnChange.
  void Change();

protected:
  TField(TFieldType dataType, int size);

  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string &value);
  virtual int GetAsInteger() const;
  virtual void SetAsIntegerValue(int value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual runtime::Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(runtime::Currency value);
  virtual runtime::TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(runtime::TDateTime value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual runtime::Variant GetAsVariant() const;
  /// The base writes the Windows-1252 form ('?' for what it lacks).
  virtual void SetAsWideStringValue(const std::u16string &value);
  virtual int DefaultDisplayWidth() const { return 10; }

  /// The slot of \p T (DataSize bytes, at most sizeof(T)), or false for null.
  template <class T> bool ReadSlot(T &value) const {
    value = T{};
    return GetData(&value);
  }
  /// \throws EDatabaseError "Campo '%s' não pode ser acessado como tipo %s".
  [[noreturn]] void AccessError(const char *typeName) const;
  /// \throws EDatabaseError when \p value lies outside \p low .. \p high.
  void CheckRange(const std::string &value, bool inside, const std::string &low,
                  const std::string &high) const;

private:
  friend class TDataSet;
  TDataSet *dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  int displayWidth_ = 0; // 0: the type's default
  int fieldNo_ = 0;
  int size_;
  bool required_ = false;
  bool readOnly_ = false;
  TFieldKind fieldKind_ = fkData;
  TFieldType dataType_;
  const void *validating_ = nullptr; // the value OnValidate sees
  bool validatingNull_ = false;
};

class TStringField : public TField {
public:
  explicit TStringField(int size = 20);
  int DataSize() const override { return Size() + 1; }

protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  int GetAsInteger() const override;
  void SetAsIntegerValue(int value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  runtime::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(runtime::TDateTime value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  runtime::Variant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return Size(); }
};

/// Up to Size UTF-16 characters; AsString is their Windows-1252 form.
class TWideStringField : public TField {
public:
  explicit TWideStringField(int size = 20);
  int DataSize() const override { return 2 * Size() + 2; }
  std::u16string AsWideString() const;

protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  void SetAsWideStringValue(const std::u16string &value) override;
  runtime::Variant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return Size(); }
};

/// Integers of 16, 32 or 64 bits with an optional range (both limits 0: the
/// type's own range).
class TIntegerField : public TField {
public:
  TIntegerField();
  int DataSize() const override;
  int64_t MinValue = 0, MaxValue = 0;

protected:
  TIntegerField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  int GetAsInteger() const override;
  void SetAsIntegerValue(int value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() const override;
  runtime::Variant GetAsVariant() const override;
  int DefaultDisplayWidth() const override;

private:
  bool ReadInteger(int64_t &value) const;
  void WriteInteger(int64_t value);
};

class TSmallintField : public TIntegerField {
public:
  TSmallintField();
};

class TAutoIncField : public TIntegerField {
public:
  TAutoIncField();
};

class TLargeintField : public TIntegerField {
public:
  TLargeintField();
};

class TBooleanField : public TField {
public:
  TBooleanField();
  int DataSize() const override { return 2; }

protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  int GetAsInteger() const override;
  runtime::Variant GetAsVariant() const override;
  int DefaultDisplayWidth() const override { return 5; }

private:
  std::string trueText_ = "True", falseText_ = "False";
};

/// A double, or the 80-bit float of a currency field; Currency shows money.
class TFloatField : public TField {
public:
  TFloatField();
  int DataSize() const override;
  /// Shown as money by DisplayText.
  bool Currency = false;
  /// Significant digits of AsString.
  int Precision = 15;
  double MinValue = 0, MaxValue = 0;
  std::string DisplayText() const override;

protected:
  explicit TFloatField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  int GetAsInteger() const override;
  void SetAsIntegerValue(int value) override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  runtime::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(runtime::Currency value) override;
  runtime::Variant GetAsVariant() const override;

private:
  bool ReadFloat(double &value) const;
};

class TCurrencyField : public TFloatField {
public:
  TCurrencyField();
};

/// A date, a time or both, as TDateTime.
class TDateTimeField : public TField {
public:
  TDateTimeField();
  int DataSize() const override { return 8; }

protected:
  explicit TDateTimeField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  runtime::TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(runtime::TDateTime value) override;
  runtime::Variant GetAsVariant() const override;
  int DefaultDisplayWidth() const override;
};

class TDateField : public TDateTimeField {
public:
  TDateField();
};

class TTimeField : public TDateTimeField {
public:
  TTimeField();
};

/// Up to Size bytes, read and written as a text of the same bytes.
class TBytesField : public TField {
public:
  explicit TBytesField(int size = 16);
  int DataSize() const override { return Size() + 2; }

protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  runtime::Variant GetAsVariant() const override;
};

/// Bytes of any length, read and written through the dataset's blob streams.
class TBlobField : public TField {
public:
  TBlobField();

protected:
  explicit TBlobField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string &value) override;
  runtime::Variant GetAsVariant() const override;
};

class TMemoField : public TBlobField {
public:
  TMemoField();
};

/// The field class of \p type as the dataset makes default fields; null for
/// a type without one.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size);

/// The description of one column a dataset offers.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
  bool ReadOnly = false;
  int Precision = 0;
  int FieldNo = 0; ///< 1-based
};

/// The column descriptions of a dataset, in column order.
class TFieldDefs {
public:
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef &operator[](int index) const;
  TFieldDef &Add(const std::string &name, TFieldType type, int size = 0, bool required = false);
  /// The position of \p name (letter case ignored), or -1.
  int IndexOf(const std::string &name) const;
  const TFieldDef *Find(const std::string &name) const;
  void Clear() { defs_.clear(); }
  bool Updated = false;

private:
  std::vector<TFieldDef> defs_;
};
} // namespace vekt::db::dataset
