// The exception family through which Tonbase2 reports construction failures, and
// the library's debug output channel that every exception text is copied to.
#pragma once
#include <exception>
#include <string>

using TBString = std::string;

class TBException : public std::exception {
public:
    TBException(TBString method, TBString message);
    ~TBException() override = default;

    // "-> Exception!\n" + method + ": " + message (+ "; file: " + name for file exceptions).
    virtual TBString Text() const;
    const TBString& Method() const { return method_; }
    const TBString& Message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

protected:
    // For derived classes with fields of their own: they announce once those are set.
    TBException(TBString method, TBString message, bool announce);
    // Recomputes what() from Text() and, when asked, copies it to the debug output.
    void refreshWhat(bool announce);

private:
    TBString method_;
    TBString message_;
    TBString what_;
};

class TBFileException : public TBException {
public:
    TBFileException(TBString method, TBString message, TBString fileName);
    TBString Text() const override;
    const TBString& FileName() const { return fileName_; }

private:
    TBString fileName_;
};

class TBMultipleInstantiationException : public TBException {
public:
    using TBException::TBException;
};

// Where the library's debug lines go. Each line is handed over complete, with the
// "DEBUG: " prefix and without a line end. Null (the default) discards them.
using TBDebugSink = void (*)(const char* line);
void TBSetDebugOutput(TBDebugSink sink);
// Sends one line to the debug output (prefixing "DEBUG: ").
void TBDebugPrint(const TBString& text);
