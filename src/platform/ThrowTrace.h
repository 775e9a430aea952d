#pragma once
#include <QStringList>
#include <typeinfo>

// Call stacks for the crash report. The stack of an exception is taken where it is thrown, since the
// stack has already unwound by the time a handler catches it.
namespace Platform {

// The stack of the most recent exception of exactly this type thrown on the calling thread, one
// readable entry per line, innermost first; empty when none was recorded.
QStringList lastThrowStack(const std::type_info& type);
// The calling thread's current stack, skipping the given number of innermost frames.
QStringList currentStack(int skip = 0);
// The type of the exception being handled; call only inside a catch block.
const std::type_info* currentExceptionType();
// A readable name for a type (demangled where the platform mangles).
QString typeName(const std::type_info& type);

}  // namespace Platform
