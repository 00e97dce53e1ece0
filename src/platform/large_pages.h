#pragma once

#include <cstddef>

// With many notes the main heap is mostly the windows' images, which live as long as their windows.
// Held in 2 MiB pages instead of 4 KiB ones they take a few hundred page-table entries instead of
// tens of thousands. On virtual machines that shadow the page tables a wake-up after a pause costs
// time per entry: a thousand notes in 4 KiB pages cost milliseconds per wake-up.

// Where the main heap ends now; taken at start-up, it marks where the heap's growth begins.
void* heapEnd();

// Asks the kernel to hold the main heap from `from` to its end in 2 MiB pages when that span holds
// at least `minimumBytes`; the kernel's khugepaged gathers it in the background, and the process
// needs no thread, no look at its mappings and no copying of its own. Returns whether the kernel took
// the advice.
bool adviseHeapLargePages(void* from, std::size_t minimumBytes);
