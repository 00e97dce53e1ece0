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

// Drops this process's page-table entries for the read-only segments (code, constants) of the program
// and the libraries it has loaded: what the launch touched once and never again stops costing
// entries; a page used later is mapped again from the page cache on its first touch. Only segments
// that provably are still that library's file mapping (held open through the loader while it acts)
// and hold no private copy of a page (no text relocation, no page written or swapped, no debugger
// attached) are touched; no other mapping ever is, so nothing written since is ever dropped. Returns
// the bytes whose entries were dropped.
std::size_t releaseReadOnlyFileEntries();
