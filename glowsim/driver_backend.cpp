/*
 * Wraps the simulated unit, built from the module's code, as the device backend and the unit's
 * observer. The constructor pairs each of the two UARTs with an indicator board on a line attached
 * to the hardware, and load then runs the module's init. Every device call (open, release, read,
 * write, ioctl, clock advance) goes to the unit and then to noteNewImages. That step timestamps
 * new board images and drains kernel log lines, rule breaks and board events into the bounded logs
 * that log and board read.
 */
#include "glowsim/driver_backend.h"

#include <span>

namespace glowsim {

// Each board log gets half the kernel log's size: with logKib 64 the kernel log holds 65536 bytes
// and each board log 32768.
DriverBackend::DriverBackend(const UnitOptions& options)
    : options_(options),
      unit_(options.variant),
      kernelLog_(options.logKib * 1024),
      boardLogs_{BoundedLog(options.logKib * 512), BoundedLog(options.logKib * 512)} {
    // Channel indexes the UART, the board options and later the board logs alike, so channel 0 is
    // minor 0 and point 1.
    for (unsigned channel = 0; channel < points_.size(); ++channel) {
        points_[channel] = std::make_unique<OutputPoint>(unit_.hardware().uart(channel),
                                                         sim::optionsFor(options.boards[channel]));
        unit_.hardware().attach(points_[channel]->line);
    }
}

// points_ is destroyed before unit_, so each line is detached first and the hardware never holds a
// line that has been freed.
DriverBackend::~DriverBackend() {
    for (auto& point : points_) unit_.hardware().detach(point->line);
}

std::unique_ptr<DriverBackend> DriverBackend::load(const UnitOptions& options, std::string& error) {
    // The constructor is private, so the object is made with new. On failure the half-built unit
    // is dropped and only the error text remains.
    std::unique_ptr<DriverBackend> unit(new DriverBackend(options));
    const int result = unit->unit_.loadModule();
    if (result < 0) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "the module did not load (init_module returned %d, variant 0x%04X)", result,
                      options.variant);
        error = text;
        // Each module log line goes into the error with its last character dropped.
        for (const std::string& line : unit->unit_.log().lines())
            error += "\n  " + line.substr(0, line.size() - 1);
        return nullptr;
    }
    return unit;
}

void DriverBackend::unload() { unit_.unloadModule(); }

void DriverBackend::noteNewImages() {
    for (auto& point : points_) {
        // Comparing counts catches any number of images since the last call, but all of them get
        // this call's time, not the time each arrived.
        if (point->board.imagesReceived() != point->imagesSeen) {
            point->imagesSeen = point->board.imagesReceived();
            point->lastImageNs = unit_.now();
        }
    }
    collectLog();
}

void DriverBackend::collectLog() {
    for (std::string& line : unit_.log().takeLines()) kernelLog_.append(std::move(line));
    const std::vector<std::string>& violations = unit_.violations();
    // violationsSeen_ is a cursor into the unit's growing list, so each rule break is logged
    // exactly once.
    for (; violationsSeen_ < violations.size(); ++violationsSeen_)
        kernelLog_.append("[rule broken] " + violations[violationsSeen_] + "\n");
    for (std::size_t channel = 0; channel < points_.size(); ++channel) {
        for (std::string& event : points_[channel]->board.takeEvents())
            boardLogs_[channel].append("  " + event + "\n");
    }
}

void DriverBackend::advanceTo(std::uint64_t nanoseconds) {
    // The lines are on the unit's clock: each board reply reaches its UART at
    // the time the board starts sending it.
    unit_.advanceTo(nanoseconds);
    noteNewImages();
}

std::uint64_t DriverBackend::nextEventNs() const { return unit_.hardware().nextEventTime(); }

int DriverBackend::openMinor(int minor) {
    const int file = unit_.open(static_cast<unsigned>(minor));
    noteNewImages();
    return file;
}

void DriverBackend::release(int file) {
    unit_.close(file);
    noteNewImages();
}

long DriverBackend::read(int file, unsigned char* buffer, std::size_t count) {
    // The count is narrowed to 32 bits. A null buffer reaches the unit as a null pointer, not as a
    // span.
    const auto size = static_cast<std::uint32_t>(count);
    const int result = buffer == nullptr
                           ? unit_.read(file, nullptr, size)
                           : unit_.readInto(file, std::span<std::uint8_t>(buffer, count));
    noteNewImages();
    return result;
}

long DriverBackend::write(int file, const unsigned char* bytes, std::size_t count) {
    const auto size = static_cast<std::uint32_t>(count);
    const int result = bytes == nullptr
                           ? unit_.write(file, nullptr, size)
                           : unit_.writeFrom(file, std::span<const std::uint8_t>(bytes, count));
    noteNewImages();
    return result;
}

long DriverBackend::ioctl(int file, unsigned long request, UserWord& word) {
    const auto number = static_cast<unsigned int>(request);
    int result;
    if (!word.accessible) {
        result = unit_.ioctl(file, number, 0);  // an address outside the caller's memory
    } else {
        int value = word.value;
        result = unit_.ioctlInt(file, number, value);
        // stored tells the caller the driver changed the word, so the new value must be written
        // back to the caller's memory.
        word.stored = value != word.value;
        word.value = value;
    }
    noteNewImages();
    return result;
}

std::string DriverBackend::log() {
    // The kernel log's lines exactly as the module wrote them, with what the
    // platform layer saw the module do wrong where it happened, then each
    // board's events. Reads only the bounded logs, which keep their own locks.
    std::string text = kernelLog_.text();
    for (std::size_t channel = 0; channel < points_.size(); ++channel) {
        text += "--- board " + std::to_string(channel + 1) + " (" +
                std::string(behaviourName(options_.boards[channel])) + ")\n";
        text += boardLogs_[channel].text();
    }
    return text;
}

BoardSnapshot DriverBackend::board(int point) {
    // Points are numbered from 1: point 1 is points_[0].
    const OutputPoint& output = *points_[static_cast<std::size_t>(point - 1)];
    BoardSnapshot snapshot;
    snapshot.image.assign(output.board.lastImage().begin(), output.board.lastImage().end());
    snapshot.imagesReceived = static_cast<std::uint64_t>(output.board.imagesReceived());
    snapshot.lastReceivedNs = output.lastImageNs;
    snapshot.behaviour =
        std::string(behaviourName(options_.boards[static_cast<std::size_t>(point - 1)]));
    return snapshot;
}

}  // namespace glowsim
