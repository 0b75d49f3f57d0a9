#include "launch.h"

Target &target()
{
    static Target the_target;
    return the_target;
}

Result run(const Launch &launch, const std::string &program)
{
    Child child = launch;
    child.argv = target().emulator;
    child.argv.push_back(program);
    child.argv.insert(child.argv.end(), launch.args.begin(), launch.args.end());
    if (!launch.empty_environment)
        child.environment = environment_of(launch.term, launch.terminal_sets);
    // Long enough for any run, the first under Wine included; short enough
    // that a program that hangs or never stops writing fails its test in
    // seconds.
    if (child.seconds_allowed == 0)
        child.seconds_allowed = target().emulator.empty() ? 5 : 15;
    return run(child);
}
