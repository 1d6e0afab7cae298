// SPDX-License-Identifier: MIT
// The Value Change Dump of the lamp lines.
#include "outputs/vcd_output.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace lampcore {

namespace {

// The units a dump can state, longest first.
constexpr VcdTimescale timescales[] = {
    {1, 0},   {100, -3}, {10, -3},   {1, -3},   {100, -6}, {10, -6},   {1, -6},   {100, -9},
    {10, -9}, {1, -9},   {100, -12}, {10, -12}, {1, -12},  {100, -15}, {10, -15}, {1, -15},
};

// Indexed by -exponent / 3, so the order must stay in steps of a thousand: -6 gives index 2, "us".
constexpr const char* unit_names[] = {"s", "ms", "us", "ns", "ps", "fs"};

// The identifier codes: '!' + n for lamp n + 1, then the bus.
constexpr char lamp_code(int bit) { return static_cast<char>('!' + bit); }
// The first code after those of the eight lamps, '!' to '(': this one is ')'.
constexpr char bus_code = '!' + 8;

// The length of one unit in seconds: {100, -9} gives 1e-7.
long double unit_seconds(const VcdTimescale& scale)
{
    return scale.factor * std::pow(10.0L, static_cast<long double>(scale.exponent));
}

std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Picks the longest unit that is no longer than one count, so that neighbouring counts keep
// different stamps. At 1,000,000 counts per second that is 1 us; at 3,000,000 a count lasts about
// 333 ns and the unit is 100 ns.
VcdTimescale vcd_timescale(double counts_per_second)
{
    const long double count = 1.0L / counts_per_second;
    for (const VcdTimescale& scale : timescales)
        if (unit_seconds(scale) <= count * (1.0L + 1e-9L))
            return scale;
    return timescales[std::size(timescales) - 1];
}

std::string vcd_timescale_text(const VcdTimescale& scale)
{
    return std::to_string(scale.factor) + " " + unit_names[-scale.exponent / 3];
}

// Converts counts to whole units, rounded to the nearest: at 3,000,000 counts per second and a
// unit of 100 ns, count 1 becomes 3 and count 3 becomes 10.
std::int64_t vcd_time(long double counts, double counts_per_second, const VcdTimescale& scale)
{
    const long double units =
        counts * std::pow(10.0L, static_cast<long double>(-scale.exponent)) / scale.factor / counts_per_second;
    constexpr auto most = static_cast<long double>(vcd_last_time);
    // Written as a negation so that NaN also ends here; llround thus gets only values below the
    // last stamp.
    if (!(units < most))
        return vcd_last_time;
    return units > 0 ? std::llround(units) : 0;
}

namespace {

// The count rate, when a dump can tell its counts apart.
double checked_rate(double counts_per_second, const std::string& path)
{
    // The slack accepts a rate that exceeds the limit only by rounding.
    if (counts_per_second > vcd_most_counts_per_second * (1 + 1e-9))
        throw std::runtime_error("--counts-per-second " + number_text(counts_per_second) +
                                 " passt nicht zu vcd:" + path +
                                 ": ein Zählschritt wäre kürzer als 1 fs, die feinste Zeiteinheit einer "
                                 "VCD-Datei (höchstens 1e15 Zählschritte je Sekunde)");
    return counts_per_second;
}

}  // namespace

VcdOutput::VcdOutput(const std::string& path, double counts_per_second)
    : counts_per_second_(checked_rate(counts_per_second, path)), scale_(vcd_timescale(counts_per_second)),
      file_("VCD-Datei", path)
{
    char rate[64];
    // Seventeen significant digits identify a double exactly, so the comment in the file gives the
    // very rate that was used.
    std::snprintf(rate, sizeof rate, "%.17g", counts_per_second);
    std::string header = std::string("$comment Funkelwerk: die acht Lampen, Zeit aus dem logischen Takt (") + rate +
                         " Zaehlschritte/s) $end\n$version funkelwerk " FUNKELWERK_VERSION " $end\n$timescale " +
                         vcd_timescale_text(scale_) + " $end\n$scope module funkelwerk $end\n";
    // The codes declared here are the ones emit uses for the changes; both come from lamp_code and
    // bus_code and must stay in step.
    for (int bit = 0; bit < 8; ++bit)
        header += std::string("$var wire 1 ") + lamp_code(bit) + " lamp" + std::to_string(bit + 1) + " $end\n";
    header += std::string("$var wire 8 ") + bus_code + " lamps [7:0] $end\n$upscope $end\n$enddefinitions $end\n";
    file_.write(header);
}

// write always holds back the latest byte, so the last one reaches the file only here.
VcdOutput::~VcdOutput()
{
    if (pending_ && file_.ok())
        emit(*pending_, pending_time_);
}

// Writes one stamp with the changes since the last byte shown. After 5, the byte 4 at time 10
// gives "#10", "0!" and "b00000100 )": only lamp 1 changed, but the bus is written in full.
void VcdOutput::emit(std::uint8_t byte, std::int64_t time)
{
    // An unchanged byte needs no stamp. Before the first one shown_ is empty and equals no byte,
    // so even a first 0 is written.
    if (shown_ == byte)
        return;
    std::string text;
    if (!shown_) {
        // The lamps are unknown until the first write.
        text = "#0\n$dumpvars\n";
        // A first write after time 0 closes the dump of initial values with every line unknown and
        // then opens its own stamp. At time 0 the real values are the initial ones, and the block
        // is closed after them further down.
        if (time != 0) {
            for (int bit = 0; bit < 8; ++bit)
                text += std::string("x") + lamp_code(bit) + "\n";
            text += std::string("bxxxxxxxx ") + bus_code + "\n$end\n#" + std::to_string(time) + "\n";
        }
    } else {
        text = "#" + std::to_string(time) + "\n";
    }
    for (int bit = 0; bit < 8; ++bit) {
        const bool lit = (byte >> bit) & 1;
        // The first byte sets all eight lines; later ones write only the lines that differ.
        if (!shown_ || lit != (((*shown_) >> bit) & 1))
            text += std::string(lit ? "1" : "0") + lamp_code(bit) + "\n";
    }
    text += "b";
    for (int bit = 7; bit >= 0; --bit)
        text += ((byte >> bit) & 1) ? '1' : '0';
    text += std::string(" ") + bus_code + "\n";
    if (!shown_ && time == 0)
        text += "$end\n";
    shown_ = byte;
    file_.write(text);
}

// Holds back one byte, so that several writes that fall on the same stamp become one change: the
// last one counts, and a flicker in between does not appear in the dump.
void VcdOutput::write(std::uint8_t byte, const LampTime& when)
{
    if (!file_.ok())
        return;
    const std::int64_t time = vcd_time(when.counts, counts_per_second_, scale_);
    // A new stamp means that the held byte is final. This comes before the check for the last
    // stamp, so the byte before the end still gets into the file.
    if (pending_ && time != pending_time_)
        emit(*pending_, pending_time_);
    // ok() is asked again because the emit just above may have failed.
    if (time == vcd_last_time && file_.ok()) {
        // Every later write would land on the same last stamp.
        file_.stop("die Zeit passt nicht mehr hinein (bei --counts-per-second " + number_text(counts_per_second_) +
                   " ist ein Zählschritt zu lang); die Wellenform endet hier");
        // Without this the destructor would still have a byte to consider after the waveform has
        // ended.
        pending_.reset();
        return;
    }
    pending_ = byte;
    pending_time_ = time;
}

std::unique_ptr<LampOutput> open_vcd_output(const std::string& path, const LampContext& context)
{
    return std::make_unique<VcdOutput>(path, context.counts_per_second);
}

}  // namespace lampcore
