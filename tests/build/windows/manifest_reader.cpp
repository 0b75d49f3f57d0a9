// Prints what Windows reads of a program's manifest (its resource 1): the run
// level it asks for, whether it asks for UI access, and how many versions of
// Windows it says it was written for. Fails, saying why, where Windows cannot
// read one.
//
//   manifest_reader EXE
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: manifest_reader EXE\n");
        return 2;
    }
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = argv[1];
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "Windows read no manifest from %s: error %lu\n", argv[1],
                     GetLastError());
        return 1;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    if (!QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level,
                      sizeof level, nullptr)) {
        std::fprintf(stderr, "no run level: error %lu\n", GetLastError());
        return 1;
    }
    const char *const levels[] = {"unspecified", "asInvoker", "highestAvailable",
                                  "requireAdministrator"};
    std::printf("run level: %s\n",
                level.RunLevel < ACTCTX_RUN_LEVEL_NUMBERS ? levels[level.RunLevel] : "unknown");
    std::printf("ui access: %s\n", level.UiAccess ? "true" : "false");
    // Asked for its size first. Only the count is read: the elements' layout
    // differs between Windows releases.
    SIZE_T size = 0;
    QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0,
                 &size);
    std::vector<char> buffer(size < sizeof(DWORD) ? sizeof(DWORD) : size);
    if (!QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                      buffer.data(), buffer.size(), nullptr)) {
        std::fprintf(stderr, "no compatibility section: error %lu\n", GetLastError());
        return 1;
    }
    DWORD systems = 0;
    std::memcpy(&systems, buffer.data(), sizeof systems);
    std::printf("supported systems: %lu\n", systems);
    ReleaseActCtx(context);
    return 0;
}
