// The one exception hierarchy for platform-level failures: file and stream
// operations, conversions and outside bytes that do not make sense. Callers
// at an event boundary (the window, the command line) catch EKerbloomError
// and show what() to the user, so every message must be one a user can act on.
#pragma once

#include <stdexcept>
#include <string>

class EKerbloomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opening, creating, renaming or deleting a file failed. Code is the
// system's error number when one caused it (0 otherwise), so a caller can
// tell "exists already" from the rest without reading the message.
class EFileError : public EKerbloomError {
public:
    explicit EFileError(const std::string& message, int code = 0) : EKerbloomError(message), Code(code) {}
    int Code;
};

// A stream operation failed (seek outside, write refused).
class EStreamError : public EKerbloomError {
public:
    using EKerbloomError::EKerbloomError;
};

// Fewer bytes were there than the caller needed.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A text is not the number (or value) it should be.
class EConvertError : public EKerbloomError {
public:
    using EKerbloomError::EKerbloomError;
};

// A call into the operating system or the graphics driver failed; carries
// the platform's last error code.
class EOSError : public EKerbloomError {
public:
    EOSError(const std::string& message, int code = 0) : EKerbloomError(message), Code(code) {}
    int Code;
};

// Outside bytes (an image, a package header) that cannot be read. Kind tells
// a malformed file from one we do not support and from one that ends early.
class EBadData : public EKerbloomError {
public:
    enum class Kind { Malformed, Unsupported, Truncated };
    EBadData(Kind kind, const std::string& message) : EKerbloomError(KindText(kind) + message), DataKind(kind) {}
    Kind DataKind;

private:
    static std::string KindText(Kind kind) {
        switch (kind) {
        case Kind::Malformed: return "malformed: ";
        case Kind::Unsupported: return "unsupported: ";
        case Kind::Truncated: return "truncated: ";
        }
        return {};
    }
};
