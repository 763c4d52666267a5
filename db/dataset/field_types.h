#pragma once

#include <string>
#include <vector>

namespace vekt::db::dataset {
/// The field and parameter data types, in the platform's order: ranges of it
/// are relied on ("ftBlob through ftTypedBinary").
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};

/// "String", "Integer", ...: the type's name without its prefix.
std::string FieldTypeName(TFieldType type);
/// True for the types whose data is read through a blob stream.
bool IsBlobType(TFieldType type);

/// The names of a list separated by ';', trimmed, empty ones dropped.
std::vector<std::string> SplitNames(const std::string &names);

/// Where a field's value comes from.
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

/// The framework's states. The value states (new, old, current) and the
/// calculation and filter states are entered only for the length of one call.
enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsInternalCalc
};

/// What GetRecord is asked for, and what it answers.
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

/// Where a record buffer stands relative to the rows.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

/// The change state of a row.
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

/// What an error event tells the dataset to do with the failed operation.
enum TDataAction { daFail, daAbort, daRetry };

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

/// The options of Locate: a text key matches the start of the value, letter
/// case ignored.
struct TLocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;
};

/// What a data source tells its links.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  deFieldListChange,
  deDisabledStateChange
};
} // namespace vekt::db::dataset
