// Version and host functions: the version banner, running another REXX
// script as a function, paths relative to the running program, and
// restarting the computer.
#include <sys/stat.h>

#include <string>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/process.h"

using namespace tavimor;

namespace {

// Room for the script arguments of callrexx.
constexpr std::size_t max_script_args = 19;

bool isregularfile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isseparator(char c) { return c == '/' || c == '\\'; }

// The interpreter looks a bare script name up along PATH only; a name
// found here must run as the file that was found.
std::string runnablename(const std::string& name) {
    return name.find('/') == std::string::npos ? "./" + name : name;
}

// Interpreter-allocated result, released when done.
struct ScriptResult {
    RXSTRING text{0, nullptr};
    ~ScriptResult() {
        if (text.strptr != nullptr) RexxFreeMemory(text.strptr);
    }
};

}  // namespace

TAVIMOR_FUNCTION(tavimorversion) {
    return "TAVIMor v1.0 build 51 (release built " __DATE__ ")";
}

TAVIMOR_FUNCTION(callrexx) {
    const std::string script(trim(call.arg(0)));
    std::string variable = upper(trim(call.arg(1)));
    if (variable.empty()) variable = "RETURNVAR";

    long status = 1;
    std::string value;
    if (isregularfile(script)) {
        RXSTRING args[max_script_args + 1] = {};
        std::size_t count = call.count() - 2;
        if (count > max_script_args) count = max_script_args;
        for (std::size_t i = 0; i < count; ++i) args[i] = *call.raw(i + 2);
        const std::string program = runnablename(script);
        ScriptResult result;
        SHORT retcode = 0;
        // The return code comes back as a signed value: negative numbers are
        // REXX error numbers of the called script.
        status = static_cast<long>(RexxStart(static_cast<LONG>(count), args, program.c_str(), nullptr, "CMD",
                                             RXFUNCTION, nullptr, &retcode, &result.text));
        if (status == 0 && result.text.strptr != nullptr) value.assign(result.text.strptr, result.text.strlength);
    }
    if (!setvariable(variable, value)) status = 3;
    return std::to_string(status);
}

TAVIMOR_FUNCTION(getpath) {
    const std::string_view base = trim(call.arg(0));
    const std::string_view folder = trim(call.arg(1));
    const std::string_view suffix = trim(call.arg(2));

    std::string path;
    if (base.empty()) {
        path = platform::executable_path();
    } else {
        path = base;
        if (!isseparator(path.back())) path += '/';
    }
    const auto last = path.find_last_of("/\\:");
    path.resize(last == std::string::npos ? 0 : last + 1);

    if (!folder.empty()) {
        const std::string upath = upper(path);
        const std::string ufolder = upper(folder);
        for (auto p = upath.find(ufolder, 1); p != std::string::npos; p = upath.find(ufolder, p + 1)) {
            const std::size_t end = p + ufolder.size();
            if (isseparator(upath[p - 1]) && end < upath.size() && isseparator(upath[end])) {
                path.resize(end + 1);
                break;
            }
        }
    }
    path += suffix;
    return path;
}

TAVIMOR_FUNCTION(rebootpc) {
    platform::restart_computer();
    return "1";
}
