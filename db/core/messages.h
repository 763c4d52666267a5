/*
 * Holds the texts as compile-time C strings, each fixed in its wording and in the number and order
 * of its placeholders. A caller picks a constant and, where it has placeholders, formats it with
 * arguments that match in count, order and kind; nothing here checks that match, so a changed
 * placeholder means a change wherever the text is used. The constants are inline, so all source
 * files that include the header share one pointer object for each. Long texts are split into
 * adjacent literals, which the compiler joins without adding a space.
 */
#pragma once

// Every text the database library puts into its exceptions, in English, with
// the platform's Format placeholders (%s a text, %d an integer). The
// misspellings are the system's own; callers and stored logs match them.
namespace vekt::db {

// Driver manager, connection URL and native libraries.
inline constexpr const char *SDriverWasNotFound = "Requested database driver was not found";
inline constexpr const char *SIncorrectConnectionURL = "Incorrect connection URL: %s";
inline constexpr const char *SUnsupportedProtocol = "Unsupported protocol: %s";
inline constexpr const char *SUnsupportedOperation = "Unsupported operation";
// The single %s has to carry all the names that were tried, so a caller with several joins them
// first: "liba.so, libb.so" gives "None of the dynamic libraries can be found: liba.so, libb.so".
inline constexpr const char *SLoadLibraryError = "None of the dynamic libraries can be found: %s";

// Driver connections and metadata.
inline constexpr const char *SSQLError = "SQL Error: %s";
// Has no placeholder, unlike SSQLError, so it suits a failure that comes with no text to pass on.
inline constexpr const char *SUnknownError = "Unknown error";
inline constexpr const char *SIsolationIsNotSupported =
    "Transaction isolation level is not supported";
inline constexpr const char *SCannotConnectToServer = "Cannot connect to SQL server";
inline constexpr const char *STableIsNotSpecified = "Table is not specified";

// Variant values.
inline constexpr const char *STypesMismatch = "Types mismatch";

// Base objects, collections and utilities.
inline constexpr const char *SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char *SListCountError = "List count out of bounds (%d)";
// This text and the two above it take one integer each and print no limit, so the refused value is
// the useful one to pass: index 5 in a list of 5 items reads "List index out of bounds (5)".
inline constexpr const char *SListIndexError = "List index out of bounds (%d)";
inline constexpr const char *SClonningIsNotSupported = "Clonning is not supported by this class";
inline constexpr const char *SImmutableOpIsNotAllowed =
    "The operation is not allowed on not changeable collections";
inline constexpr const char *SInvalidVarByteArray = "Invalid VarByte array";

// Row accessor and result sets.
inline constexpr const char *SRowBufferIsNotAssigned = "Row buffer is not assigned";
// The column is given by number here but by name in SColumnWasNotFound, so the two cannot share
// one call: a name does not fit %d.
inline constexpr const char *SColumnIsNotAccessable = "Column with index %d is not accessable";
// Takes the column number, then the type the value has, then the type asked for. Both types are
// %s, so swapped arguments still format and silently reverse the meaning: 3, "String", "Date"
// reads "for column 3 from String to Date".
inline constexpr const char *SConvertionIsNotPossible =
    "Convertion is not possible for column %d from %s to %s";
inline constexpr const char *SCanNotAccessBlobRecord =
    "Cannot access blob record in column %d with type %s";
// The quotes belong to the text, so the bare name is passed; a name that brings its own quotes
// would show them twice.
inline constexpr const char *SColumnWasNotFound = "Column with name \"%s\" was not found";
inline constexpr const char *SOperationIsNotAllowedForwardOnly =
    "Operation is not allowed in FORWARD ONLY mode";
inline constexpr const char *SOperationIsNotAllowedReadOnly =
    "Operation is not allowed in READ ONLY mode";
inline constexpr const char *SOperationIsNotAllowedClosed =
    "Operation is not allowed for closed dataset";
inline constexpr const char *SRowDataIsNotAvailable = "Row data is not available";
// A zero byte ends a C string, so code that reads up to the terminator would see "a" where the
// value is "a", zero, "b". This text reports the refusal of such a value in place of a shortened
// one.
inline constexpr const char *SStringHoldsZeroByte =
    "Column %d: a text with a zero byte inside cannot be kept in a string column";
// The order is column number, type name, value as text. Years 1 and 9999 themselves lie inside the
// range; year 0 or 10000 is what the text describes.
inline constexpr const char *SDateOutsideYears =
    "Column %d: the %s value \"%s\" is outside the years 1 to 9999";
// Both ends count as inside the day: 24:00:00 is still within it, 24:00:01 is not. There is no
// type name here, so it takes two arguments where SDateOutsideYears takes three.
inline constexpr const char *STimeOutsideADay =
    "Column %d: the time \"%s\" is outside a day (00:00:00 to 24:00:00)";
// Only %d and %s are filled in; the dollar sign, comma and digits are a literal sample of the
// form, with the minus first, commas between thousands and a point before the cents. A value such
// as "1.234,56", with the separators the other way round, does not have that form.
inline constexpr const char *SMoneyNotReadable =
    "Column %d: the money value \"%s\" is not in the form -$1,234.56 of lc_monetary 'C'";
inline constexpr const char *SCanNotRetrieveResultsetData = "Cannot retrieve Resultset data";
inline constexpr const char *SLiveQueryIsNotSupported = "Live query is not supported by this class";

// Statements.
inline constexpr const char *SWrongTypeForBlobParameter = "Wrong type for Blob parameter";
inline constexpr const char *SInputParamCountLess = "Input parameter count is less then expected";
// Values given come first, markers second: 2 and 3 read "2 parameter values were given for the 3
// markers". SParametersError has the opposite order, expected before found, and since all are
// integers a swap goes unnoticed.
inline constexpr const char *SInputParamCountUnlike =
    "%d parameter values were given for the %d markers of the statement: nothing was run";
// The first number is the position of the marker left without a value, the second the total, so
// the first should not exceed the second: 2 and 3 name the second of three markers.
inline constexpr const char *SInputParamNotSet =
    "No value was given for marker %d of the %d markers of the statement: nothing was run";
// Concerns a value written into the SQL text itself. SParamTextCutAtZero covers a text handed to
// an ODBC driver, and takes a name after the parameter number as well.
inline constexpr const char *SParamHoldsZeroByte =
    "Parameter %d: a text with a zero byte inside cannot be written into the SQL text";
// The words "nothing was run" are true only if the check comes before the statement is sent; the
// same holds for the other texts that end with them. The space before the first closing quote
// keeps "it:" and "nothing" apart once the pieces are joined.
inline constexpr const char *SParamTextCutAtZero =
    "Parameter %d: the ODBC driver of %s would cut a text at the zero character inside it: "
    "nothing was run";
// The "U+" is part of the text and %s takes the code point as hexadecimal digits already
// formatted: "20AC" gives "U+20AC". A prefix in the argument would appear twice.
inline constexpr const char *SCharacterNotInEncoding =
    "A text holds the character U+%s, which the client encoding %s has no bytes for: nothing "
    "was run";
// In SCharacterNotInEncoding the encoding is known and lacks one character; here the encoding
// itself is not recognised, so no text can be converted, whatever characters it holds.
inline constexpr const char *SEncodingNotKnown =
    "The client encoding %s is not known here, so no UTF-16 text can be written in it: nothing "
    "was run";
// The number goes in as text, because NaN and the infinities have no digits that an integer
// placeholder could print.
inline constexpr const char *SNonFiniteHasNoLiteral =
    "The number %s has no literal in this server's SQL";
// Names a column, while SNonFiniteIsNotExact names a parameter, so the choice between them tells
// the reader whether the number in front is a column's or a marker's.
inline constexpr const char *SNonFiniteIsNotAnInteger =
    "Column %d: the number %s is not an integer";
inline constexpr const char *SNonFiniteIsNotExact =
    "Parameter %d: the number %s has no value as an integer or a fixed-point number";
// Here the number may be finite but too large for the type named last: 1, "99999999999" and
// "integer" fit a 32-bit integer type. Passing it as text prints it in full, with no rounding by a
// number format.
inline constexpr const char *SNumberPastExactType =
    "Parameter %d: the number %s is past the range of %s: nothing was run";

// Cached result sets and the update resolver.
inline constexpr const char *SResolverIsNotSpecified =
    "Resolver is not specified for this ResultSet";
inline constexpr const char *SResultsetIsAlreadyOpen = "Resultset is already open";
inline constexpr const char *SCanNotUpdateEmptyRow = "Cannot update an empty row";
inline constexpr const char *SCanNotUpdateDeletedRow = "Cannot update a deleted row";
inline constexpr const char *SCanNotDeleteEmptyRow = "Cannot delete an empty row";
inline constexpr const char *SCannotUpdateThisQueryType = "Cannot update this query type";
inline constexpr const char *SCannotUpdateComplexQuery =
    "Cannot update a complex query with more then one table";
// Stands for a search that no longer finds the row as it was read; SRowNotTheOnlyOne stands for
// one that finds several. Together they cover both ways in which a change meant for exactly one
// row can miss.
inline constexpr const char *SRowChangedOrDeleted =
    "The row was changed or deleted by another user";
// A key made by the server is unknown to the client until it is read back, and without it no
// condition can name the new row. That is why the text asks for the rows to be read again.
inline constexpr const char *SRowKeyNotKnown =
    "The key the server gave this new row is not known, so the row cannot be found: nothing "
    "was changed (read the rows again to change it)";
// Takes the number of matching rows, so it makes sense from 2 upwards: with 2 identical rows, a
// change that finds its row by values would hit both.
inline constexpr const char *SRowNotTheOnlyOne =
    "%d rows hold the values of the row, which cannot be told apart: nothing was changed";
// Character set conversions commonly put a question mark where a letter cannot be carried. The
// row's text then differs from the stored one, and a search by it could find no row or another
// row. The question mark here is literal and the text takes no arguments.
inline constexpr const char *SRowTextMayHaveLostLetters =
    "A \"?\" in the row's text may stand for a letter the session's character set could not "
    "carry: the row cannot be found exactly by its values, nothing was changed";
// Four arguments: the error's text, the number written, the number posted, and the text for the
// brackets. "Duplicate key", 2 and 5 start "Duplicate key. This connection cannot undo" and go on
// to "2 of these 5 were written". The period after the first %s is fixed, so an error text that
// ends in one shows two.
inline constexpr const char *SPostPartlyWritten =
    "%s. This connection cannot undo the changes posted with it: %d of these %d were written "
    "before it and stay written (%s)";
// Takes the same four arguments in the same order as SPostPartlyWritten, so one call can choose
// between them. The cause differs: there the connection cannot undo, here the server could not.
inline constexpr const char *SPostNotUndone =
    "%s. The server could not undo the changes posted with it (a table without transactions "
    "keeps them): %d of these %d were written before it and stay written (%s)";
// Speaks of the failed change alone and not of those posted before it, so it takes the error text
// and no counts.
inline constexpr const char *SPostFailureKept =
    "%s. The server could not undo what the failed change wrote before it failed (a table "
    "without transactions keeps it)";
// Needs one count only, since none of the changes was written. The loss reaches back beyond the
// post to earlier changes of the same transaction, so repeating just the posted ones would not
// restore everything.
inline constexpr const char *SPostTransactionEnded =
    "%s. The server ended the transaction and undid every change it held, those made before "
    "this post included: none of these %d changes was written";
// Reports a commit that ended in a rollback: the end of the transaction is not by itself proof
// that its changes were stored.
inline constexpr const char *SCommitRolledBack =
    "The server rolled back the transaction, which an error in it had ended: nothing of the "
    "transaction was written";
// The time comes in two parts, a text and its microseconds as an integer, and the column is given
// by name, not by number as in the texts that start with "Column %d". "12:30:45", 250000 and
// "made_at" would fit.
inline constexpr const char *STimeNotWrittenExactly =
    "The time %s and %d microseconds of column %s cannot be written exactly at that date: "
    "nothing was changed";

// Dataset and connection components.
inline constexpr const char *SCanNotExecuteMoreQueries = "Cannot execute more then one query";
inline constexpr const char *SNoMoreRecords = "No more records in the Resultset";
inline constexpr const char *SCanNotOpenResultSet = "Can not open a Resultset";
inline constexpr const char *SCircularLink = "Datasource makes a circular link";
inline constexpr const char *SBookmarkWasNotFound = "Bookmark was not found";
inline constexpr const char *SIncorrectSearchFieldsNumber =
    "Incorrect number of search field values";
inline constexpr const char *SInvalidOperationInTrans =
    "Invalid operation in explicit transaction mode";
// What goes between the quotes is the field list, not the single symbol that was refused.
inline constexpr const char *SIncorrectSymbol = "Incorrect symbol in field list \"%s\".";
// The quoted colon is literal text, so this takes no argument although it looks like its
// neighbour.
inline constexpr const char *SIncorrectToken = "Incorrect token followed by \":\"";
inline constexpr const char *SConnectionIsNotOpened = "Connection is not opened yet";
inline constexpr const char *SInvalidOpInAutoCommit = "Invalid operation in AutoCommit mode";
inline constexpr const char *SInvalidOpInNonAutoCommit = "Invalid operation in non AutoCommit mode";
inline constexpr const char *SConnectionIsNotAssigned =
    "Database connection component is not assigned";
inline constexpr const char *SQueryIsEmpty = "SQL Query is empty";
inline constexpr const char *SLoginPromptFailure =
    "Can not find default login prompt dialog. Please add DBLogDlg to the uses section of your "
    "main file.";
inline constexpr const char *SInternalError = "Internal error";

// Expression engine.
inline constexpr const char *SSyntaxErrorNear = "Syntax error near \"%s\"";
inline constexpr const char *SSyntaxError = "Syntax error";
inline constexpr const char *SUnknownSymbol = "Unknown symbol \"%s\"";
inline constexpr const char *SUnexpectedExprEnd = "Unexpected end of expression";
inline constexpr const char *SRightBraceExpected = ") expected";
// Expected comes first, found second: a function that takes 2 and gets 3 reads "2 parameters were
// expected but 3 were found".
inline constexpr const char *SParametersError = "%d parameters were expected but %d were found";
// The minimum is fixed in the wording, at least 3, so it does not fit a function with another one.
inline constexpr const char *SExpectedMoreParams = "More than two parameters are expected";
inline constexpr const char *SVariableAlreadyExists = "Variable \"%s\" already exists";
inline constexpr const char *SStackIsEmpty = "Stack is empty";
inline constexpr const char *SVariableWasNotFound = "Variable \"%s\" was not found";
inline constexpr const char *SFunctionWasNotFound = "Function \"%s\" was not found";

// Texts of the other database drivers.
inline constexpr const char *SInvalidOpInAutoCommitCommit =
    "You cannot use COMMIT in AUTOCOMMIT mode";
// Names the refused statement, as the COMMIT text before it does, where SInvalidOpInAutoCommit
// leaves the operation open.
inline constexpr const char *SInvalidOpInAutoCommitRollback =
    "You cannot use ROLLBACK in AUTOCOMMIT mode";
inline constexpr const char *SUnsupportedParameterType = "Unsupported parameter type";
inline constexpr const char *SUnsupportedDataType = "Unsupported data type";
inline constexpr const char *SConversionErrorForField =
    "Conversion error for field \"%s\" to SQLType \"%s\"";
inline constexpr const char *SFieldWasNotFound = "Field \"%s\" was not found";
inline constexpr const char *SStatementIsNotAllowed = "Statement is not allowed";
inline constexpr const char *SInvalidState = "Invalid state";
inline constexpr const char *SConvertionError = "Convertion error";
inline constexpr const char *SPatternTooLong = "Pattern is too long";
// The function name is written out and not passed in, hence one text for each of the three
// decoding and three encoding functions.
inline constexpr const char *SDecodeSqlDateUnsupported =
    "This version does not support isc_decode_sql_date";
inline constexpr const char *SDecodeSqlTimeUnsupported =
    "This version does not support isc_decode_sql_time";
inline constexpr const char *SDecodeSqlTimestampUnsupported =
    "This version does not support isc_decode_sql_timestamp";
inline constexpr const char *SEncodeSqlDateUnsupported =
    "This version does not support isc_encode_sql_date";
inline constexpr const char *SEncodeSqlTimeUnsupported =
    "This version does not support isc_encode_sql_time";
inline constexpr const char *SEncodeSqlTimestampUnsupported =
    "This version does not support isc_encode_sql_timestamp";

/// Every text above once: the table holds 81.
inline constexpr const char *kAllMessages[] = {SDriverWasNotFound,
                                               SIncorrectConnectionURL,
                                               SUnsupportedProtocol,
                                               SUnsupportedOperation,
                                               SLoadLibraryError,
                                               SSQLError,
                                               SUnknownError,
                                               SIsolationIsNotSupported,
                                               SCannotConnectToServer,
                                               STableIsNotSpecified,
                                               STypesMismatch,
                                               SListCapacityError,
                                               SListCountError,
                                               SListIndexError,
                                               SClonningIsNotSupported,
                                               SImmutableOpIsNotAllowed,
                                               SInvalidVarByteArray,
                                               SRowBufferIsNotAssigned,
                                               SColumnIsNotAccessable,
                                               SConvertionIsNotPossible,
                                               SCanNotAccessBlobRecord,
                                               SColumnWasNotFound,
                                               SOperationIsNotAllowedForwardOnly,
                                               SOperationIsNotAllowedReadOnly,
                                               SOperationIsNotAllowedClosed,
                                               SRowDataIsNotAvailable,
                                               SStringHoldsZeroByte,
                                               SCanNotRetrieveResultsetData,
                                               SLiveQueryIsNotSupported,
                                               SWrongTypeForBlobParameter,
                                               SInputParamCountLess,
                                               SResolverIsNotSpecified,
                                               SResultsetIsAlreadyOpen,
                                               SCanNotUpdateEmptyRow,
                                               SCanNotUpdateDeletedRow,
                                               SCanNotDeleteEmptyRow,
                                               SCannotUpdateThisQueryType,
                                               SCannotUpdateComplexQuery,
                                               SCanNotExecuteMoreQueries,
                                               SNoMoreRecords,
                                               SCanNotOpenResultSet,
                                               SCircularLink,
                                               SBookmarkWasNotFound,
                                               SIncorrectSearchFieldsNumber,
                                               SInvalidOperationInTrans,
                                               SIncorrectSymbol,
                                               SIncorrectToken,
                                               SConnectionIsNotOpened,
                                               SInvalidOpInAutoCommit,
                                               SInvalidOpInNonAutoCommit,
                                               SConnectionIsNotAssigned,
                                               SQueryIsEmpty,
                                               SLoginPromptFailure,
                                               SInternalError,
                                               SSyntaxErrorNear,
                                               SSyntaxError,
                                               SUnknownSymbol,
                                               SUnexpectedExprEnd,
                                               SRightBraceExpected,
                                               SParametersError,
                                               SExpectedMoreParams,
                                               SVariableAlreadyExists,
                                               SStackIsEmpty,
                                               SVariableWasNotFound,
                                               SFunctionWasNotFound,
                                               SInvalidOpInAutoCommitCommit,
                                               SInvalidOpInAutoCommitRollback,
                                               SUnsupportedParameterType,
                                               SUnsupportedDataType,
                                               SConversionErrorForField,
                                               SFieldWasNotFound,
                                               SStatementIsNotAllowed,
                                               SInvalidState,
                                               SConvertionError,
                                               SPatternTooLong,
                                               SDecodeSqlDateUnsupported,
                                               SDecodeSqlTimeUnsupported,
                                               SDecodeSqlTimestampUnsupported,
                                               SEncodeSqlDateUnsupported,
                                               SEncodeSqlTimeUnsupported,
                                               SEncodeSqlTimestampUnsupported};
} // namespace vekt::db
