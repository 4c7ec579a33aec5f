#pragma once
// The one hierarchy of failures meant for the user. Anything thrown that is
// not an Error is a programming fault and is reported as a bug.

#include <exception>
#include <string>

namespace quenzo {

class Error : public std::exception {
public:
    explicit Error(std::string msg, std::string description = {});

    const std::string& msg() const noexcept { return msg_; }
    const std::string& description() const noexcept { return description_; }

    // Class name used in the debug form "<Class: msg>".
    virtual const char* class_name() const noexcept { return "Error"; }

    // The message, and when there is a description a blank line, the
    // description and a line end.
    std::string text() const;
    // "<Class: msg>"
    std::string debug_text() const;

    const char* what() const noexcept override { return msg_.c_str(); }

protected:
    // For subclasses with a description shared by the whole class: the
    // instance description wins only when it is not empty.
    Error(std::string msg, std::string description, std::string class_description);

private:
    std::string msg_;
    std::string description_;
};

// Declares a minimal Error subclass with an optional class-wide description.
#define QUENZO_DECLARE_ERROR(Name, Base, ClassDescription)                      \
    class Name : public Base {                                                   \
    public:                                                                      \
        explicit Name(std::string msg, std::string description = {})            \
            : Base(std::move(msg), std::move(description), ClassDescription) {} \
        const char* class_name() const noexcept override { return #Name; }      \
                                                                                 \
    protected:                                                                   \
        Name(std::string msg, std::string description, std::string class_desc)  \
            : Base(std::move(msg), std::move(description), std::move(class_desc)) {} \
    }

}  // namespace quenzo
