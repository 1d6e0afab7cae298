// The Value Change Dump of the lamp lines.
#include "outputs/vcd_output.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <stdexcept>

namespace lampcore {

namespace {

// The units a dump can state, longest first.
constexpr VcdTimescale timescales[] = {
    {1, 0},     {100, -3},  {10, -3},   {1, -3},    {100, -6},  {10, -6},   {1, -6},   {100, -9},  {10, -9},
    {1, -9},    {100, -12}, {10, -12},  {1, -12},   {100, -15}, {10, -15},  {1, -15},
};

constexpr const char* unit_names[] = {"s", "ms", "us", "ns", "ps", "fs"};

// The identifier codes: '!' + n for lamp n + 1, then the bus.
constexpr char lamp_code(int bit) { return static_cast<char>('!' + bit); }
constexpr char bus_code = '!' + 8;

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

std::int64_t vcd_time(long double counts, double counts_per_second, const VcdTimescale& scale)
{
    const long double units =
        counts * std::pow(10.0L, static_cast<long double>(-scale.exponent)) / scale.factor / counts_per_second;
    constexpr auto most = static_cast<long double>(vcd_last_time);
    if (!(units < most))
        return vcd_last_time;
    return units > 0 ? std::llround(units) : 0;
}

VcdOutput::VcdOutput(const std::string& path, double counts_per_second)
    : path_(path), counts_per_second_(counts_per_second), scale_(vcd_timescale(counts_per_second))
{
    if (counts_per_second > vcd_most_counts_per_second * (1 + 1e-9))
        throw std::runtime_error("--counts-per-second " + number_text(counts_per_second) + " passt nicht zu vcd:" +
                                 path + ": ein Zählschritt wäre kürzer als 1 fs, die feinste Zeiteinheit einer "
                                 "VCD-Datei (höchstens 1e15 Zählschritte je Sekunde)");
    file_ = std::fopen(path.c_str(), "we");
    if (!file_)
        throw std::runtime_error("VCD-Datei " + path + " kann nicht angelegt werden: " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    check(std::fprintf(file_,
                       "$comment Funkelwerk: die acht Lampen, Zeit aus dem logischen Takt (%.17g Zaehlschritte/s) "
                       "$end\n$version funkelwerk %s $end\n$timescale %s $end\n$scope module funkelwerk $end\n",
                       counts_per_second, FUNKELWERK_VERSION, vcd_timescale_text(scale_).c_str()));
    for (int bit = 0; bit < 8 && file_; ++bit)
        check(std::fprintf(file_, "$var wire 1 %c lamp%d $end\n", lamp_code(bit), bit + 1));
    if (file_)
        check(std::fprintf(file_, "$var wire 8 %c lamps [7:0] $end\n$upscope $end\n$enddefinitions $end\n",
                           bus_code));
    if (!file_)
        throw std::runtime_error(failure_);
}

VcdOutput::~VcdOutput()
{
    if (pending_ && file_)
        emit(*pending_, pending_time_);
    if (file_)
        std::fclose(file_);
}

void VcdOutput::check(int result)
{
    if (result >= 0 || !file_)
        return;
    failure_ = "VCD-Datei " + path_ + ": " + std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
}

void VcdOutput::emit(std::uint8_t byte, std::int64_t time)
{
    if (shown_ == byte)
        return;
    std::string text;
    if (!shown_) {
        // The lamps are unknown until the first write.
        text = "#0\n$dumpvars\n";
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
    check(std::fputs(text.c_str(), file_));
}

void VcdOutput::write(std::uint8_t byte, const LampTime& when)
{
    if (!file_)
        return;
    const std::int64_t time = vcd_time(when.counts, counts_per_second_, scale_);
    if (pending_ && time != pending_time_)
        emit(*pending_, pending_time_);
    if (time == vcd_last_time && file_) {
        // Every later write would land on the same last stamp.
        failure_ = "VCD-Datei " + path_ + ": die Zeit passt nicht mehr hinein (bei --counts-per-second " +
                   number_text(counts_per_second_) + " ist ein Zählschritt zu lang); die Wellenform endet hier";
        pending_.reset();
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    pending_ = byte;
    pending_time_ = time;
}

std::unique_ptr<LampOutput> open_vcd_output(const std::string& path, const LampContext& context)
{
    return std::make_unique<VcdOutput>(path, context.counts_per_second);
}

void VcdOutput::flush()
{
    if (file_ && std::fflush(file_) != 0)
        check(-1);
}

}  // namespace lampcore
