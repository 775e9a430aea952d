#include "platform/ThrowTrace.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <memory>
#include <vector>

#include "platform/Sanitizers.h"
#ifdef QC_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int kMaxFrames = 64;

struct ThrowRecord {
    const std::type_info* type = nullptr;
    void* frames[kMaxFrames];
    int depth = 0;
};
thread_local ThrowRecord t_lastThrow;

// The thrown type's parameter as each compiler declares the function: <cxxabi.h>'s type for clang,
// void* for gcc's own built-in declaration.
#if defined(__clang__)
using ThrownType = std::type_info;
#else
using ThrownType = void;
#endif
using CxaThrow = void (*)(void*, ThrownType*, void (*)(void*));

CxaThrow realCxaThrow() {
    static CxaThrow real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

QString demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && out ? QString::fromUtf8(out.get()) : QString::fromUtf8(name);
}

// Function names from a module's own symbol table, for the functions the dynamic table does not export
// (everything of the executable itself).
class ElfSymbols {
public:
    explicit ElfSymbols(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly)) return;
        data_ = file_.map(0, file_.size());
        if (!data_ || file_.size() < qint64(sizeof(Elf64_Ehdr))) return;
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data_);
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return;
        if (eh->e_shoff == 0 || eh->e_shoff + qint64(eh->e_shnum) * sizeof(Elf64_Shdr) > quint64(file_.size())) return;
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data_ + eh->e_shoff);
        for (int i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
            const Elf64_Shdr& strtab = sh[sh[i].sh_link];
            if (sh[i].sh_offset + sh[i].sh_size > quint64(file_.size()) ||
                strtab.sh_offset + strtab.sh_size > quint64(file_.size()))
                return;
            const auto* syms = reinterpret_cast<const Elf64_Sym*>(data_ + sh[i].sh_offset);
            const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
            strings_ = reinterpret_cast<const char*>(data_ + strtab.sh_offset);
            stringsSize_ = strtab.sh_size;
            for (size_t k = 0; k < count; ++k)
                if (ELF64_ST_TYPE(syms[k].st_info) == STT_FUNC && syms[k].st_value && syms[k].st_name < stringsSize_)
                    functions_.push_back(&syms[k]);
            std::sort(functions_.begin(), functions_.end(),
                      [](const Elf64_Sym* a, const Elf64_Sym* b) { return a->st_value < b->st_value; });
            break;
        }
    }
    // The function that holds this address, as an offset from the module's load address.
    QString nameAt(quint64 offset) const {
        auto it = std::upper_bound(functions_.begin(), functions_.end(), offset,
                                   [](quint64 v, const Elf64_Sym* s) { return v < s->st_value; });
        if (it == functions_.begin()) return {};
        const Elf64_Sym* s = *(it - 1);
        if (s->st_size && offset >= s->st_value + s->st_size) return {};
        return demangle(strings_ + s->st_name);
    }

private:
    QFile file_;
    const uchar* data_ = nullptr;
    const char* strings_ = nullptr;
    quint64 stringsSize_ = 0;
    std::vector<const Elf64_Sym*> functions_;
};

QString symbolize(void* address) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<ElfSymbols>> modules;
    // A return address points after the call; step back one byte to stay inside the calling function.
    void* pc = static_cast<char*>(address) - 1;
    Dl_info info{};
    if (!dladdr(pc, &info) || !info.dli_fname) return QStringLiteral("?? [%1]").arg(quintptr(address), 0, 16);
    QString module = QString::fromUtf8(info.dli_fname);
    const quint64 offset = quint64(static_cast<char*>(pc) - static_cast<char*>(info.dli_fbase));
    QString name;
    if (info.dli_sname) {
        name = demangle(info.dli_sname);
    } else {
        QMutexLocker lock(&mutex);
        QString path = module;
        if (path.isEmpty() || !QFile::exists(path)) path = QStringLiteral("/proc/self/exe");
        auto& symbols = modules[path];
        if (!symbols) symbols = std::make_shared<ElfSymbols>(path);
        name = symbols->nameAt(offset);
    }
    const QString base = module.mid(module.lastIndexOf('/') + 1);
    if (name.isEmpty()) return QStringLiteral("%1+0x%2").arg(base).arg(offset, 0, 16);
    return QStringLiteral("%1 (%2+0x%3)").arg(name, base).arg(offset, 0, 16);
}

QStringList symbolizeAll(void* const* frames, int depth) {
    QStringList lines;
    for (int i = 0; i < depth; ++i) lines << symbolize(frames[i]);
    return lines;
}

}  // namespace

// Every exception thrown through the C++ runtime passes here first: note where it came from, then
// throw it as usual.
extern "C" __attribute__((noreturn)) void __cxa_throw(void* object, ThrownType* type, void (*destructor)(void*)) {
    ThrowRecord& record = t_lastThrow;
    record.type = static_cast<const std::type_info*>(type);
    record.depth = backtrace(record.frames, kMaxFrames);
    // Drop this function's own frame.
    if (record.depth > 0) {
        std::memmove(record.frames, record.frames + 1, sizeof(void*) * size_t(record.depth - 1));
        --record.depth;
    }
#ifdef QC_ADDRESS_SANITIZER
    // This function stands in for AddressSanitizer's own, which clears the stack's poison before unwinding.
    __asan_handle_no_return();
#endif
    realCxaThrow()(object, type, destructor);
    std::abort();  // the runtime's throw does not return
}

namespace Platform {

QStringList lastThrowStack(const std::type_info& type) {
    const ThrowRecord& record = t_lastThrow;
    if (!record.type || *record.type != type) return {};
    return symbolizeAll(record.frames, record.depth);
}

QStringList currentStack(int skip) {
    void* frames[kMaxFrames];
    const int depth = backtrace(frames, kMaxFrames);
    const int first = std::min(depth, skip + 1);  // this function's own frame too
    return symbolizeAll(frames + first, depth - first);
}

QString typeName(const std::type_info& type) { return demangle(type.name()); }

const std::type_info* currentExceptionType() { return abi::__cxa_current_exception_type(); }

}  // namespace Platform
