#pragma once

#include "base/exception.h"

namespace vekt::fiscal::model {
/// Every fiscal-document error of the library: the document utilities, the
/// security layer and the web services raise it with the user's text.
class EVektDFeException : public base::EVektException {
public:
  using base::EVektException::EVektException;
};

/// A certificate whose private key may not be exported.
class EVektDFeExceptionNoPrivateKey : public EVektDFeException {
public:
  using EVektDFeException::EVektDFeException;
};

/// A web-service connection that timed out; callers tell it apart by its class.
class EVektDFeExceptionTimeOut : public EVektDFeException {
public:
  using EVektDFeException::EVektDFeException;
};
} // namespace vekt::fiscal::model
