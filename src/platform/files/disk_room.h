#pragma once

#include <QtGlobal>
#include <algorithm>
#include <optional>

// Stands in for the free room of the disk: a write takes at most this many bytes and fails
// beyond them, as on a full disk. Unset: the disk as it is. `Program` holds one and hands it
// to every file it writes, so a test that fills it fills the disk for all of them.
using DiskRoom = std::optional<qint64>;

// How many of `size` bytes fit in `room` (all of them without a room to count).
inline qint64 BytesThatFit(const DiskRoom* room, qint64 size) {
    return room && *room ? std::clamp<qint64>(**room, 0, size) : size;
}

// `bytes` were written (taken from the room) or cut back (given back to it).
inline void TakeRoom(DiskRoom* room, qint64 bytes) {
    if (room && *room)
        **room -= bytes;
}
