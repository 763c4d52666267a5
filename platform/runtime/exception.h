#pragma once

#include <exception>
#include <string>

namespace vekt::runtime {
/// Root of every exception the program raises; the message is Windows-1252
/// text and is what what() answers.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string &Message() const noexcept { return message_; }
  const char *what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

/// A text that is not a number, a date or a value of the expected kind.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

/// A list index outside 0 .. Count-1, or a list operation that cannot run.
class EListError : public Exception {
public:
  using Exception::Exception;
};

/// A silent exception: it stops an operation without an error message.
class EAbort : public Exception {
public:
  using Exception::Exception;
  EAbort() : Exception("Operation aborted") {}
};

/// Input or output of a file failed.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

/// A file could not be opened.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

/// A file could not be created.
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

/// A check of the program's own consistency failed (a bad index, a state
/// that cannot be).
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

/// A value outside the range its target can hold.
class ERangeError : public Exception {
public:
  using Exception::Exception;
  ERangeError() : Exception("Range check error") {}
};

/// Floating-point and money arithmetic failed.
class EMathError : public Exception {
public:
  using Exception::Exception;
};

/// A value that no number of the target type can hold (not a number, or out of range).
class EInvalidOp : public EMathError {
public:
  using EMathError::EMathError;
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

/// A division by zero.
class EZeroDivide : public EMathError {
public:
  using EMathError::EMathError;
  EZeroDivide() : EMathError("Floating point division by zero") {}
};

/// A result too large for its type.
class EOverflow : public EMathError {
public:
  using EMathError::EMathError;
  EOverflow() : EMathError("Floating point overflow") {}
};

/// Integer arithmetic failed.
class EIntError : public Exception {
public:
  using Exception::Exception;
};

/// An integer division or remainder by zero.
class EDivByZero : public EIntError {
public:
  using EIntError::EIntError;
  EDivByZero() : EIntError("Division by zero") {}
};

/// An integer result outside the range of its type.
class EIntOverflow : public EIntError {
public:
  using EIntError::EIntError;
  EIntOverflow() : EIntError("Integer overflow") {}
};

/// An operation the object does not allow in its present state.
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};
} // namespace vekt::runtime
