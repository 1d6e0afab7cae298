// SPDX-License-Identifier: MIT
// The test machine's sound cards, and the lamp trace read back with times.
#include "sound_vm.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "trace_reader.h"

namespace funkelwerk_test {

namespace {

// ALSA's configuration, which the library reads to name devices.
std::vector<GuestFile> alsa_config()
{
    // Each file keeps its host path in the guest, where the library looks for it. A name that is
    // neither file nor directory on the host is skipped.
    std::vector<GuestFile> files;
    for (const char* sub : {"alsa.conf", "cards", "pcm"}) {
        const std::filesystem::path p = std::filesystem::path("/usr/share/alsa") / sub;
        if (std::filesystem::is_regular_file(p))
            files.push_back({p.string(), p.string()});
        else if (std::filesystem::is_directory(p))
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back({e.path().string(), e.path().string()});
    }
    return files;
}

}  // namespace

// The order of the lines is kept, as load_sound inserts the modules in it. A list that can't be
// opened gives no names.
std::vector<std::string> sound_modules(const VmAssets& assets)
{
    std::vector<std::string> names;
    std::ifstream in(assets.dir + "/sound-modules");
    for (std::string m; std::getline(in, m);)
        if (!m.empty())
            names.push_back(m);
    return names;
}

std::vector<GuestFile> sound_guest_files(const VmAssets& assets, const std::vector<std::string>& programs,
                                         const std::vector<GuestFile>& extra)
{
    std::vector<GuestFile> files = programs_with_libraries(programs);
    files.insert(files.end(), extra.begin(), extra.end());
    for (const GuestFile& f : alsa_config())
        files.push_back(f);
    // All modules land directly in /lib/modules, the path load_sound gives to insmod.
    for (const std::string& m : sound_modules(assets))
        files.push_back({assets.dir + "/modules/" + m + ".ko", "/lib/modules/" + m + ".ko"});
    return files;
}

std::string load_sound(GuestVm& vm, const VmAssets& assets)
{
    // "true" lets every module be appended the same way with "&&", and the first failure ends the
    // chain. insmod resolves no dependencies, so a module must come after those it needs.
    std::string command = "true";
    for (const std::string& m : sound_modules(assets))
        command += " && insmod /lib/modules/" + m + ".ko";
    const GuestResult r = vm.run(command + " && ls /dev/snd");
    // Exit code 0 alone is not enough: the listing of /dev/snd must also name the sequencer.
    if (r.exit_code != 0 || r.output.find("seq") == std::string::npos)
        return "the sound modules did not load: " + r.output;
    return {};
}

std::string virmidi_port(GuestVm& vm)
{
    // sed prints just the client number: a line beginning 'Client  20 : "Virtual Raw MIDI 1-0"'
    // gives 20, and the result is "20:0".
    const GuestResult client =
        vm.run("sed -n 's/^Client *\\([0-9]*\\) : \"Virtual Raw MIDI 1-0\".*/\\1/p' /proc/asound/seq/clients");
    // Keeps the first line without its line ending. When no client matched, the output is empty
    // and so is the result.
    const std::string number = client.output.substr(0, client.output.find_first_of("\r\n"));
    return number.empty() ? "" : number + ":0";
}

// The file is read once, so the start time and the writes come from the same state of a trace that
// may still grow.
GuestTrace guest_trace_writes(GuestVm& vm, const std::string& path)
{
    GuestTrace trace;
    const std::string text = vm.run("cat " + path).output;
    std::istringstream in(text);
    // A line that doesn't match leaves start_ns as it is, so it stays -1 when no line carries the
    // start time.
    for (std::string line; std::getline(in, line);)
        std::sscanf(line.c_str(), "# start CLOCK_MONOTONIC %lld", &trace.start_ns);
    // Nanoseconds become seconds: 1500000000 gives 1.5.
    for (const TraceWrite& w : parse_trace(text))
        trace.writes.push_back({static_cast<double>(w.ns) / 1e9, w.byte});
    return trace;
}

}  // namespace funkelwerk_test
