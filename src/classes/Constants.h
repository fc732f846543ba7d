// Strings shared by the blank storage and the storage notification channel.
#ifndef QUORPEL_CLASSES_CONSTANTS_H
#define QUORPEL_CLASSES_CONSTANTS_H

#include <string>

static const std::string FIFONAME = "/tmp/quorpeld";
static const std::string MOUNTCOMMAND = "mount\n";
static const std::string UMOUNTCOMMAND = "umount\n";

static const std::string BLANK_PATTERN = "blank_???.prn";
static const std::string BLANK_PREFIX = "blank_";
static const std::string BLANK_SUFFIX = ".prn";
static const std::string SPECIFICATION_FILE = "blanksInfo.txt";

#endif
