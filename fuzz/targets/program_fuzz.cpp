// SPDX-License-Identifier: MIT
// Fuzz target: a whole program (funkelwerk_a, _b or _c, chosen by
// FUZZ_VARIANT when this file is built) run from its start under virtual
// time, so that no wait takes real time.  The first input byte chooses the
// machine, the rest is what the user types:
// - even: plain standard input (the bytes as a file, read by the stream
//   keyboard: lines at the prompts, one character per key), the UTF-8
//   transcript as the display, a trace file as the lamp output;
// - odd: a terminal (the bytes decoded into keys by the terminal's key
//   decoder, replies edited with the line editor, the key prompt of the
//   failure stops).
// Besides not crashing or hanging, the run must end by the program's own
// end (exit code 0) or by the end of input, keep the cursor on the screen,
// write lamp times that never go back, and write a valid UTF-8 transcript.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/stream_keyboard.h"
#include "console/transcript_display.h"
#include "fuzz_check.h"
#include "io/engine_state.h"
#include "io/io.h"
#include "machine/cp437.h"
#include "machine/machine.h"
#include "machine/signals.h"
#include "machine/unique_fd.h"
#include "outputs/trace_output.h"
#include "sim/sim_machine.h"
#include "terminal/key_decoder.h"

#if FUZZ_VARIANT == 'a'
#include "variant_a/variant_a.h"
#define FLOW variant_a::flow
#define PROGRAM_NAME "funkelwerk_a"
#elif FUZZ_VARIANT == 'b'
#include "variant_b/variant_b.h"
#define FLOW variant_b::flow
#define PROGRAM_NAME "funkelwerk_b"
#elif FUZZ_VARIANT == 'c'
#include "variant_c/variant_c.h"
#define FLOW variant_c::flow
#define PROGRAM_NAME "funkelwerk_c"
#else
#error "FUZZ_VARIANT must be 'a', 'b' or 'c'"
#endif

namespace {

using namespace lampcore;

// A lamp output that checks the times of the writes.
class TimeChecker final : public LampOutput {
public:
    void write(std::uint8_t, const LampTime& when) override
    {
        fuzz::expect(when.counts >= last_.counts, "lamp counts went back");
        fuzz::expect(when.ns >= last_.ns, "lamp nanoseconds went back");
        last_ = when;
    }

private:
    LampTime last_;
};

// A file descriptor closed on the way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Runs the program on the installed machine and checks how it ended.
void run_flow()
{
    try {
        FLOW();
    } catch (const ProgramEnd& e) {
        fuzz::expect(e.exit_code == 0, "exit code " + std::to_string(e.exit_code));
    } catch (const InputEnded&) {
    } catch (const StopSignal& s) {
        fuzz::failure("stop signal " + std::to_string(s.signo) + " without a signal");
    } catch (const std::exception& e) {
        fuzz::failure(std::string("exception: ") + e.what());
    }
    const Screen& s = screen();
    fuzz::expect(s.line >= 1 && s.line <= screen_lines && s.column >= 1 && s.column <= screen_columns,
                 "cursor off the screen: " + std::to_string(s.line) + "," + std::to_string(s.column));
}

// The whole text is valid UTF-8.
void expect_utf8(std::string_view text)
{
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t used = utf8_decode(text, cp);
        fuzz::expect(used > 0 && cp != 0xFFFD, "transcript is not UTF-8 at " + fuzz::printable(text.substr(0, 8)));
        text.remove_prefix(used);
    }
}

void run_on_plain_input(std::string_view input)
{
    Fd in{memfd_create("fuzz-input", MFD_CLOEXEC)};
    fuzz::expect(in.fd >= 0, "memfd_create failed");
    if (!input.empty())
        fuzz::expect(::write(in.fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
                     "input not written");
    lseek(in.fd, 0, SEEK_SET);

    char* transcript = nullptr;
    std::size_t transcript_size = 0;
    UniqueFile out(open_memstream(&transcript, &transcript_size));
    fuzz::expect(out != nullptr, "open_memstream failed");
    {
        StreamKeyboard keyboard(in.fd);
        TranscriptDisplay display(out.get());
        TraceOutput trace("/dev/null");
        trace.begin();
        TimeChecker times;
        sim::SimClock clock;
        Machine m;
        m.keyboard = &keyboard;
        m.display = &display;
        m.clock = &clock;
        m.lamps = {&trace, &times};
        m.virtual_time = true;
        m.program_name = PROGRAM_NAME;
        sim::install(m);
        run_flow();
        trace.flush();
        fuzz::expect(trace.notice().empty(), "trace failed: " + trace.notice());
    }
    out.reset();  // closing it sets transcript and its size
    expect_utf8(std::string_view(transcript, transcript_size));
    std::free(transcript);
}

void run_on_terminal_keys(std::string_view input)
{
    sim::SimMachine m;
    m.keyboard.terminal = true;
    m.display.terminal = true;
    KeyDecoder decoder;
    decoder.feed(input, 0);
    while (auto key = decoder.next(escape_timeout_ns))
        m.keyboard.type(*key);
    TimeChecker times;
    m.install(true, PROGRAM_NAME);
    machine().lamps.push_back(&times);
    run_flow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        run_on_plain_input(input);
    else
        run_on_terminal_keys(input);
    return 0;
}
