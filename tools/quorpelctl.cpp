// quorpelctl: speaks the controller board's side of the serial protocol. Sends
// one request frame over a serial device and prints the result byte of the
// answer, for bench tests of a kiosk and for the project's own tests.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Turns the words of the command line into a command byte and an argument byte, sends them in a
// four-byte frame with a checksum and waits for a three-byte answer. The order in main matters:
// the line is set up and its old input discarded before the request goes out, and the saved
// settings are put back at the end. Sending and receiving share the non-blocking descriptor and
// each wait in poll against the same time-out. Standard output carries only the result byte, "no
// answer" or the requested help, while errors go to standard error and the exit status tells the
// cases apart.
enum {
    EXIT_ANSWERED = 0,
    EXIT_NO_ANSWER = 1,
    EXIT_USAGE = 2,
    EXIT_BAD_ANSWER = 3,
    EXIT_DEVICE = 4,
};

const char* const kUsage =
    "usage: quorpelctl -c DEVICE [-t MS] REQUEST\n"
    "Sends one request to quorpeld over the serial line DEVICE (set to raw 9600 8N1)\n"
    "and prints the result byte of the answer in decimal, or \"no answer\".\n"
    "\n"
    "requests:\n"
    "  pages N      page count of blank N (command 1)\n"
    "  sheets N     sheet count of blank N (command 4)\n"
    "  print N      print blank N (command 2)\n"
    "  status       printer status (request 3/1)\n"
    "  good         system good (request 3/2)\n"
    "  clear        clear queue (request 3/3)\n"
    "  raw CMD ARG  any command byte and argument byte\n"
    "\n"
    "options:\n"
    "  -c DEVICE    serial device to use\n"
    "  -t MS        time to wait for the answer, in milliseconds (default 3000)\n"
    "  -h, --help   show this help\n"
    "\n"
    "exit status: 0 answered, 1 no answer, 2 bad arguments, 3 bad answer frame,\n"
    "4 device error\n";

// Returns the status it is given, so that main can print the help and leave in one statement.
int usage(FILE* out, int status) {
    fputs(kUsage, out);
    return status;
}

// A decimal number from low to high, or -1.
long number(const char* text, long low, long high) {
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so an old value
    // has to be cleared first.
    errno = 0;
    const long value = strtol(text, &end, 10);
    // Text after the digits leaves end before the terminator, and so does text without digits. -1
    // can stand for failure because the callers ask for ranges that start at 0 or 1.
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return -1;
    }
    return value;
}

// One byte of a request (what names it: "blank number", "command byte",
// ...) from text; false, with the reason on standard error, when text is no
// number in 0..255.
bool byteArgument(const char* what, const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0') {
        fprintf(stderr, "quorpelctl: %s %s is not a number\n", what, text);
        return false;
    }
    if (errno != 0 || parsed < 0 || parsed > 255) {
        fprintf(stderr, "quorpelctl: %s %s is out of range 0..255\n", what, text);
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

enum RequestWords { REQUEST_OK, REQUEST_UNKNOWN, REQUEST_BAD };

// Command and argument bytes of the request named by words. REQUEST_UNKNOWN
// when the words name no request; REQUEST_BAD, with the reason on standard
// error, when a request's arguments are wrong.
RequestWords request(int count, char** words, int& command, int& argument) {
    if (count < 1) {
        return REQUEST_UNKNOWN;
    }
    const char* name = words[0];
    struct Fixed {
        const char* name;
        int command;
        int argument;
    };
    static const Fixed fixed[] = {{"status", 3, 1}, {"good", 3, 2}, {"clear", 3, 3}};
    for (const Fixed& entry : fixed) {
        if (strcmp(name, entry.name) == 0) {
            command = entry.command;
            argument = entry.argument;
            if (count != 1) {
                fprintf(stderr, "quorpelctl: %s takes no argument\n", name);
                return REQUEST_BAD;
            }
            return REQUEST_OK;
        }
    }
    struct Blank {
        const char* name;
        int command;
    };
    static const Blank blanks[] = {{"pages", 1}, {"print", 2}, {"sheets", 4}};
    for (const Blank& entry : blanks) {
        if (strcmp(name, entry.name) == 0) {
            command = entry.command;
            if (count != 2) {
                fprintf(stderr, "quorpelctl: %s takes one blank number, 0..255\n", name);
                return REQUEST_BAD;
            }
            return byteArgument("blank number", words[1], argument) ? REQUEST_OK : REQUEST_BAD;
        }
    }
    if (strcmp(name, "raw") == 0) {
        if (count != 3) {
            fprintf(stderr, "quorpelctl: raw takes a command byte and an argument byte\n");
            return REQUEST_BAD;
        }
        return byteArgument("command byte", words[1], command) &&
                       byteArgument("argument byte", words[2], argument)
                   ? REQUEST_OK
                   : REQUEST_BAD;
    }
    return REQUEST_UNKNOWN;
}

// The monotonic clock keeps time-outs right when the wall clock is set. The nanosecond part may be
// negative and still comes out right: from 1.9 s to 3.1 s is 2 * 1000 - 800 = 1200.
long millisecondsSince(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Fills saved before changing anything, so that main can restore the line. On false the caller
// reports errno.
bool setupLine(int fd, struct termios& saved) {
    if (tcgetattr(fd, &saved) != 0) {
        return false;
    }
    struct termios line = saved;
    cfmakeraw(&line);
    // One stop bit, no parity and no hardware flow control. CLOCAL, set below, ignores the modem
    // control lines, so a cable without them works, and CREAD turns the receiver on.
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there; the waiting is left to poll, which
    // knows the time left.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return cfsetispeed(&line, B9600) == 0 && cfsetospeed(&line, B9600) == 0 &&
           tcsetattr(fd, TCSANOW, &line) == 0;
}

// The time-out covers the whole buffer and not each write. A partial write moves done on, and the
// next turn sends the rest.
bool writeAll(int fd, const unsigned char* bytes, size_t size, long timeout) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        const long left = timeout - millisecondsSince(start);
        if (put < 0 && (errno == EAGAIN || errno == EINTR) && left > 0) {
            struct pollfd item = {fd, POLLOUT, 0};
            // The result is not needed: whether the line became ready or the time ran out, the
            // next write and the time left decide.
            poll(&item, 1, static_cast<int>(left));
            continue;
        }
        return false;
    }
    return true;
}

// Reads up to size bytes within timeout milliseconds; returns how many came.
size_t readAnswer(int fd, unsigned char* bytes, size_t size, long timeout) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    size_t done = 0;
    while (done < size) {
        // Worked out anew on each turn, so bytes that trickle in or signals do not lengthen the
        // wait. When it runs out, the bytes received so far are returned.
        const long left = timeout - millisecondsSince(start);
        if (left <= 0) {
            break;
        }
        struct pollfd item = {fd, POLLIN, 0};
        const int ready = poll(&item, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // A time-out or an interrupted poll goes back to the check of the time left, which ends
        // the loop when it is due.
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else if (got == 0 || (item.revents & POLLIN) == 0) {
            // The other end hung up: give it a moment instead of spinning.
            usleep(10000);
        }
    }
    return done;
}

} // namespace

int main(int argc, char** argv) {
    const char* device = nullptr;
    long timeout = 3000;
    static const struct option options[] = {{"help", no_argument, nullptr, 'h'},
                                            {nullptr, 0, nullptr, 0}};
    int option = 0;
    while ((option = getopt_long(argc, argv, "c:t:h", options, nullptr)) != -1) {
        switch (option) {
        case 'c':
            device = optarg;
            break;
        case 't':
            timeout = number(optarg, 1, 3600000);
            if (timeout < 0) {
                fprintf(stderr, "quorpelctl: bad time-out: %s\n", optarg);
                return usage(stderr, EXIT_USAGE);
            }
            break;
        case 'h':
            return usage(stdout, EXIT_ANSWERED);
        default:
            return usage(stderr, EXIT_USAGE);
        }
    }
    int command = 0;
    int argument = 0;
    switch (request(argc - optind, argv + optind, command, argument)) {
    case REQUEST_OK:
        break;
    case REQUEST_BAD:
        return EXIT_USAGE;
    case REQUEST_UNKNOWN:
        return usage(stderr, EXIT_USAGE);
    }
    if (device == nullptr) {
        fprintf(stderr, "quorpelctl: no serial device given (-c DEVICE)\n");
        return EXIT_USAGE;
    }

    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        fprintf(stderr, "quorpelctl: %s: %s\n", device, strerror(errno));
        return EXIT_DEVICE;
    }
    struct termios saved;
    if (!setupLine(fd, saved)) {
        fprintf(stderr, "quorpelctl: %s: cannot set the line up: %s\n", device, strerror(errno));
        close(fd);
        return EXIT_DEVICE;
    }
    // Whatever an earlier exchange left behind is not the answer to this one.
    tcflush(fd, TCIFLUSH);

    const unsigned char frame[4] = {0xFF, static_cast<unsigned char>(command),
                                    static_cast<unsigned char>(argument),
                                    static_cast<unsigned char>(0xFF + command + argument)};
    int status = EXIT_ANSWERED;
    unsigned char answer[3] = {0, 0, 0};
    if (!writeAll(fd, frame, sizeof frame, timeout)) {
        fprintf(stderr, "quorpelctl: %s: cannot send the request: %s\n", device, strerror(errno));
        status = EXIT_DEVICE;
    } else {
        const size_t got = readAnswer(fd, answer, sizeof answer, timeout);
        if (got == 0) {
            printf("no answer\n");
            status = EXIT_NO_ANSWER;
        } else if (got < sizeof answer || answer[0] != 0xFF ||
                   answer[2] != static_cast<unsigned char>(0xFF + answer[1])) {
            fprintf(stderr, "quorpelctl: bad answer:");
            for (size_t index = 0; index < got; ++index) {
                fprintf(stderr, " 0x%02x", answer[index]);
            }
            fprintf(stderr, "\n");
            status = EXIT_BAD_ANSWER;
        } else {
            printf("%d\n", answer[1]);
        }
    }
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    return status;
}
