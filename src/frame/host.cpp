// Version and host functions: the version banner, running another REXX
// script as a function, paths relative to the running program, and
// restarting the computer.
#include <string>
#include <string_view>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/process.h"

using namespace tavimor;

namespace {

// Room for the script arguments of callrexx.
constexpr std::size_t max_script_args = 19;

// callrexx's own results; any other is the interpreter's return code.
constexpr long script_ran = 0;
constexpr long script_missing = 1;
constexpr long result_not_stored = 3;

// rebootpc answers only when the restart did not happen.
constexpr std::string_view not_restarted = "1";

// The interpreter looks a bare script name up along PATH only; a name
// found here must run as the file that was found.
std::string runnable_name(const std::string& name) {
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

// tavimorversion() -> the version banner
TAVIMOR_FUNCTION(tavimorversion) {
    return "TAVIMor v1.0 build 51 (release built " __DATE__ ")";
}

// callrexx(script, result [, arg1, ..., argn]) -> "0", "1", "3" or the interpreter's code
TAVIMOR_FUNCTION(callrexx) {
    if (call.holds_nul(1)) return std::to_string(result_not_stored);
    const std::string script(call.trimmed(0));
    std::string variable = call.upper_trimmed(1);
    if (variable.empty()) variable = "RETURNVAR";

    long status = script_missing;
    std::string value;
    // A script name with a NUL is missing, whatever file its first part names.
    if (!call.holds_nul(0) && platform::is_regular_file(script)) {
        RXSTRING args[max_script_args + 1] = {};
        std::size_t count = call.count() - 2;
        if (count > max_script_args) count = max_script_args;
        for (std::size_t i = 0; i < count; ++i) args[i] = *call.raw(i + 2);
        const std::string program = runnable_name(script);
        ScriptResult result;
        SHORT retcode = 0;
        // The return code comes back as a signed value: negative numbers are
        // REXX error numbers of the called script.
        status = static_cast<long>(RexxStart(static_cast<LONG>(count), args, program.c_str(), nullptr, "CMD",
                                             RXFUNCTION, nullptr, &retcode, &result.text));
        if (status == script_ran && result.text.strptr != nullptr)
            value.assign(result.text.strptr, result.text.strlength);
    }
    if (!setvariable(variable, value)) status = result_not_stored;
    return std::to_string(status);
}

// getpath(base [, folder [, suffix]]) -> a folder path ending as built
TAVIMOR_FUNCTION(getpath) {
    // No status text can answer here: a path part with a NUL is an incorrect call.
    Call::check(!call.any_nul({0, 1, 2}));
    const std::string_view base = call.trimmed(0);
    const std::string_view folder = call.trimmed(1);
    const std::string_view suffix = call.trimmed(2);

    std::string path;
    if (base.empty()) {
        path = platform::executable_path();
    } else {
        path = base;
        if (!platform::is_separator(path.back())) path += '/';
    }
    path.resize(platform::name_start(path));

    if (!folder.empty()) {
        const std::string upath = upper(path);
        const std::string ufolder = upper(folder);
        for (auto p = upath.find(ufolder, 1); p != std::string::npos; p = upath.find(ufolder, p + 1)) {
            const std::size_t end = p + ufolder.size();
            if (platform::is_separator(upath[p - 1]) && end < upath.size() && platform::is_separator(upath[end])) {
                path.resize(end + 1);
                break;
            }
        }
    }
    path += suffix;
    return path;
}

// rebootpc() -> "1" (seen only when the restart did not happen)
TAVIMOR_FUNCTION(rebootpc) {
    platform::restart_computer();
    return std::string(not_restarted);
}
