// Sessions on the virtual clock whose every turn comes from the fuzzer's bytes: the controller's
// state, level, reply delay, silence and wrong answers, noise on the line, ports that fail, the
// device going away and coming back, and the user's switches, slider moves, confirmations and
// exit. Whatever happens, the line stays well formed, State stays within 0..7, the lamps show
// it, and the session ends within its virtual time.
#include "scratchfolder.h"
#include "support/session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The session's timed log, then the fault.
[[noreturn]] void fail(const vorlane::test::Session &session, const std::string &what)
{
    std::fputs(session.log().c_str(), stderr);
    std::fprintf(stderr, "fuzz_controller: %s\n", what.c_str());
    std::abort();
}

// An empty folder of our own, so no Settings.ini is ever found: the start-up uses the defaults.
const std::string &folder()
{
    static const std::string path
        = vorlane::fuzz::scratchFolder("vorlane-fuzz-controller").string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vorlane::test;
    ByteChoices choices(data, size);
    Session session(choices, folder());
    session.run();
    if (!session.failure.empty())
        fail(session, session.failure);
    if (session.rig.pump.now() > SessionLength)
        fail(session,
            "the session ran past its time: " + std::to_string(session.rig.pump.now()) + " ms");
    return 0;
}
