// SPDX-License-Identifier: MIT
// The GPIO output through libgpiod 1.6 (its v1 API).
#include "outputs/gpio_output.h"

#include <cerrno>
#include <gpiod.h>
#include <memory>
#include <stdexcept>

namespace lampcore {

namespace {

// Drives eight lamps as output lines of one GPIO chip. The constructor opens the chip, finds each
// line, refuses doubles and requests all eight together; a failure on the way throws, so an
// existing object holds its lines. Each write then sets the lines from one byte and records or
// clears the failure text that notice() returns. The line pointers belong to the chip, so chip_
// must stay open as long as lines_ is used.
struct ChipCloser {
    void operator()(gpiod_chip* chip) const { gpiod_chip_close(chip); }
};
// An open GPIO chip, closed when its owner goes.
using UniqueChip = std::unique_ptr<gpiod_chip, ChipCloser>;

class GpioOutput final : public LampOutput {
public:
    explicit GpioOutput(const GpioSpec& spec);
    ~GpioOutput() override;
    GpioOutput(const GpioOutput&) = delete;
    GpioOutput& operator=(const GpioOutput&) = delete;

    // Sets all eight lines in one request.
    void write(std::uint8_t byte, const LampTime& when) override;
    std::string notice() const override { return failure_; }

private:
    [[noreturn]] void fail(const std::string& message);
    gpiod_line* find_line(const std::string& line);
    std::string busy_message(const GpioSpec& spec);

    std::string name_;  // the chip's kernel name, for messages
    UniqueChip chip_;
    gpiod_line_bulk lines_{};
    bool requested_ = false;
    std::string failure_;
};

GpioOutput::GpioOutput(const GpioSpec& spec) : name_(spec.chip)
{
    const std::string device = gpio_chip_device(spec.chip);
    chip_.reset(device.empty() ? gpiod_chip_open_by_label(spec.chip.c_str()) : gpiod_chip_open(device.c_str()));
    if (!chip_) {
        // errno is saved first, because the look-ups that follow may change it.
        const int err = errno;
        // A label is looked for on every chip; rights are those of the chips.
        const std::string facts_of = device.empty() ? "/dev/gpiochip0" : device;
        throw std::runtime_error(gpio_open_message(spec.chip, err, read_device_group_facts(facts_of)));
    }
    name_ = gpiod_chip_name(chip_.get());

    gpiod_line_bulk_init(&lines_);
    for (const std::string& line : spec.lines) {
        gpiod_line* found = find_line(line);
        // Two texts can mean one line, such as an offset and a name. The open chip hands out the
        // same pointer for the same line, so comparing pointers finds this.
        for (unsigned i = 0; i < lines_.num_lines; ++i)
            if (lines_.lines[i] == found)
                fail(gpio_same_line_message(name_, gpiod_line_offset(found)));
        gpiod_line_bulk_add(&lines_, found);
    }
    const int dark[8] = {};
    // The values are logical: with the active-low flag a 0 drives the line high, so neither this
    // start state nor write() has to invert anything.
    const int flags = spec.active_low ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (gpiod_line_request_bulk_output_flags(&lines_, gpio_consumer, flags, dark) != 0) {
        const int err = errno;
        fail(err == EBUSY ? busy_message(spec) : gpio_request_message(name_, err));
    }
    requested_ = true;
}

GpioOutput::~GpioOutput()
{
    // This runs before the members are destroyed, so the lines are released while chip_ is still
    // open.
    if (requested_)
        gpiod_line_release_bulk(&lines_);
}

void GpioOutput::fail(const std::string& message)
{
    chip_.reset();
    throw std::runtime_error(message);
}

gpiod_line* GpioOutput::find_line(const std::string& line)
{
    const unsigned count = gpiod_chip_num_lines(chip_.get());
    gpiod_line* found = nullptr;
    if (is_gpio_offset(line)) {
        // stoul cannot overflow here, since an offset has at most nine digits.
        const unsigned long offset = std::stoul(line);
        if (offset < count)
            found = gpiod_chip_get_line(chip_.get(), static_cast<unsigned>(offset));
    } else {
        found = gpiod_chip_find_line(chip_.get(), line.c_str());
    }
    if (!found)
        fail(gpio_missing_line_message(name_, line, count));
    return found;
}

std::string GpioOutput::busy_message(const GpioSpec& spec)
{
    for (unsigned i = 0; i < lines_.num_lines; ++i) {
        gpiod_line* line = lines_.lines[i];
        // The line's state is read afresh from the kernel. Lines were added in the order of
        // spec.lines, so index i gives the name the user typed.
        if (gpiod_line_update(line) == 0 && gpiod_line_is_used(line)) {
            const char* consumer = gpiod_line_consumer(line);
            return gpio_busy_message(name_, spec.lines[i], consumer ? consumer : "");
        }
    }
    return gpio_request_message(name_, EBUSY);
}

void GpioOutput::write(std::uint8_t byte, const LampTime&)
{
    int values[8];
    // Bit 0 is lamp 1: byte 5 lights lamps 1 and 3.
    for (int bit = 0; bit < 8; ++bit)
        values[bit] = (byte >> bit) & 1;
    // A failed write does not throw; the notice stays until a later write succeeds.
    if (gpiod_line_set_value_bulk(&lines_, values) != 0)
        failure_ = gpio_failure_notice(name_, errno);
    else
        failure_.clear();
}

}  // namespace

std::unique_ptr<LampOutput> open_gpio_output(const GpioSpec& spec) { return std::make_unique<GpioOutput>(spec); }

std::unique_ptr<LampOutput> open_gpio_output(const std::string& argument, const LampContext&)
{
    return open_gpio_output(parse_gpio_spec(argument));
}

}  // namespace lampcore
