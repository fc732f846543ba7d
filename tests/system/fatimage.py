"""The stick's FAT32 file system, made, read and damaged from the host.

mtools reads and writes files on the image (nothing is mounted on the host):

    make_stick(image, files)    a FAT32 image labelled BLANKS with the files
                                in /blanks
    read_text(image, path)      a file's text, or None when it is missing
    names(image, directory)     the names in a directory
    fsck_faults(image)          (status, what fsck.fat -n finds beyond the
                                dirty flag of a stick pulled while mounted)

Below mtools, this module reaches the directory entries, to make the damage a
pull leaves: a second directory entry whose chain starts at another file's
first cluster (cross-linked files). Only FAT32 images made by mkfs.vfat -F 32
are handled.

    entry = find_entry(image, "/blanks/blanksInfo.txt")
        -> Entry(name, offset of the 32-byte entry in the image, first
           cluster, size), or None
    cross_link(image, "/blanks/blanksInfo.txt", "/blanks/NAME")
        makes /blanks/NAME (created empty with mtools) start at
        blanksInfo.txt's first cluster, with its size
"""

import collections
import os
import re
import struct
import subprocess

Entry = collections.namedtuple("Entry", "name offset cluster size attributes")

END_OF_CHAIN = 0x0FFFFFF8
LONG_NAME = 0x0F
VOLUME_LABEL = 0x08
# What fsck.fat -n says of a sound stick pulled out while mounted (the mount's
# dirty flag, byte 65 of the boot sector, not in its backup, and the free
# cluster count, which is written at unmount).
UNPLUGGED = [
    r"^$",
    r"^fsck\.fat ",
    r"^There are differences between boot sector and its backup\.$",
    r"^This is mostly harmless\. Differences: \(offset:original/backup\)$",
    r"^\s+65:01/00$",
    r"^\s+Not automatically fixing this\.$",
    r"^Dirty bit is set\. Fs was not properly unmounted",
    r"^\s+Automatically removing dirty bit\.$",
    r"^Free cluster summary wrong",
    r"^\s+Auto-correcting\.$",
    r"^Leaving filesystem unchanged\.$",
    r"^/.*: \d+ files, \d+/\d+ clusters$",
]


def make_stick(image, files=()):
    """A 64 MiB FAT32 image labelled BLANKS, made anew, with the host's files
    in /blanks."""
    if os.path.exists(image):
        os.unlink(image)
    subprocess.run(["mkfs.vfat", "-F", "32", "-n", "BLANKS", "-C", image, str(64 * 1024)],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", image, "::/blanks"], check=True)
    if files:
        subprocess.run(["mcopy", "-i", image] + list(files) + ["::/blanks/"], check=True)


def read_text(image, path):
    """A file of the image as mtools reads it; None when it is missing."""
    result = subprocess.run(["mtype", "-i", image, "::" + path], capture_output=True)
    return result.stdout.decode(errors="replace") if result.returncode == 0 else None


def names(image, directory):
    """The names in a directory of the image."""
    result = subprocess.run(["mdir", "-b", "-i", image, "::" + directory],
                            capture_output=True, text=True)
    return [os.path.basename(line.rstrip("/")) for line in result.stdout.splitlines() if line]


def fsck_faults(image):
    """fsck.fat -n on the image: (status, the lines beyond those of a sound
    stick pulled out while mounted)."""
    result = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    lines = (result.stdout + result.stderr).splitlines()
    return result.returncode, [line for line in lines
                               if not any(re.match(pattern, line) for pattern in UNPLUGGED)]


class Volume:
    def __init__(self, image):
        self.image = image
        with open(image, "rb") as disk:
            boot = disk.read(512)
        (self.sector, self.per_cluster, self.reserved, self.fats) = struct.unpack_from(
            "<HBHB", boot, 11)
        self.fat_sectors = struct.unpack_from("<I", boot, 36)[0]
        self.root = struct.unpack_from("<I", boot, 44)[0]
        if self.fat_sectors == 0 or boot[82:87] != b"FAT32":
            raise ValueError("%s is not a FAT32 image" % image)
        self.cluster_bytes = self.sector * self.per_cluster
        self.fat_offset = self.reserved * self.sector
        self.data_offset = (self.reserved + self.fats * self.fat_sectors) * self.sector

    def next_cluster(self, cluster):
        with open(self.image, "rb") as disk:
            disk.seek(self.fat_offset + 4 * cluster)
            return struct.unpack("<I", disk.read(4))[0] & 0x0FFFFFFF

    def chain(self, cluster):
        clusters = []
        while 2 <= cluster < END_OF_CHAIN and len(clusters) < 1 << 20:
            clusters.append(cluster)
            cluster = self.next_cluster(cluster)
        return clusters

    def cluster_offset(self, cluster):
        return self.data_offset + (cluster - 2) * self.cluster_bytes

    def entries(self, cluster):
        """The live entries of the directory that starts at cluster, each with
        its long name (or its short name when it has none)."""
        found = []
        pieces = []
        with open(self.image, "rb") as disk:
            for each in self.chain(cluster):
                disk.seek(self.cluster_offset(each))
                data = disk.read(self.cluster_bytes)
                for start in range(0, len(data), 32):
                    raw = data[start:start + 32]
                    if raw[0] == 0:
                        return found
                    if raw[0] == 0xE5:
                        pieces = []
                        continue
                    if raw[11] == LONG_NAME:
                        text = raw[1:11] + raw[14:26] + raw[28:32]
                        pieces.insert(0, text.decode("utf-16-le"))
                        continue
                    short = raw[0:8].decode("latin-1").rstrip()
                    extension = raw[8:11].decode("latin-1").rstrip()
                    # Windows NT's case flags: a short name in small letters.
                    if raw[12] & 0x08:
                        short = short.lower()
                    if raw[12] & 0x10:
                        extension = extension.lower()
                    name = "".join(pieces).split("\0")[0] if pieces else (
                        short + ("." + extension if extension else ""))
                    pieces = []
                    if raw[11] & VOLUME_LABEL:
                        continue
                    first = struct.unpack_from("<H", raw, 20)[0] << 16 | struct.unpack_from(
                        "<H", raw, 26)[0]
                    size = struct.unpack_from("<I", raw, 28)[0]
                    found.append(Entry(name, self.cluster_offset(each) + start, first, size,
                                       raw[11]))
        return found

    def find(self, path):
        cluster = self.root
        entry = None
        for part in [part for part in path.split("/") if part]:
            if entry is not None:
                cluster = entry.cluster
            entry = next((each for each in self.entries(cluster) if each.name == part), None)
            if entry is None:
                return None
        return entry


def find_entry(image, path):
    return Volume(image).find(path)


def cross_link(image, target, name):
    """Adds the file name (a path on the image) as a second directory entry
    that shares target's clusters: its first cluster and size are target's.
    Returns the target's entry."""
    subprocess.run(["mcopy", "-i", image, "/dev/null", "::" + name], check=True)
    volume = Volume(image)
    shared = volume.find(target)
    entry = volume.find(name)
    if shared is None or entry is None or shared.cluster < 2:
        raise ValueError("no %s with clusters, or no %s on %s" % (target, name, image))
    with open(image, "r+b") as disk:
        disk.seek(entry.offset + 20)
        disk.write(struct.pack("<H", shared.cluster >> 16))
        disk.seek(entry.offset + 26)
        disk.write(struct.pack("<HI", shared.cluster & 0xFFFF, shared.size))
    return shared
