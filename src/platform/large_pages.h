#pragma once

#include <cstddef>

// With many notes the main heap is mostly the windows' images, which live as long as their windows.
// Held in 2 MiB pages instead of 4 KiB ones they take a few hundred page-table entries instead of
// tens of thousands. On virtual machines that shadow the page tables a wake-up after a pause costs
// time per entry: a thousand notes in 4 KiB pages cost milliseconds per wake-up.

// Moves each whole 2 MiB block of the main heap whose pages are nearly all in use into one large
// page, once the heap holds at least `minimumBytes`; returns the bytes moved (0 where the kernel
// cannot, or the heap is smaller). Blocks with many untouched pages are left alone, since moving them
// would make those pages resident.
std::size_t gatherHeapInLargePages(std::size_t minimumBytes);

// The same on a thread of its own: it copies memory, so nobody waits for it.
void gatherHeapInLargePagesInBackground(std::size_t minimumBytes);
