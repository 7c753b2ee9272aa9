// How much memory the C allocator keeps for the program. By default glibc gives each thread that
// allocates a heap of its own, up to eight a core, and keeps what is freed in each for that heap's next
// use: the threads that build large replies (whole files, pictures) leave hundreds of megabytes resident
// that no other thread takes again, and none of it goes back to the system when the program is idle.
#pragma once

namespace platform {

// Caps the allocator at two heaps for all threads, so that freed large buffers are used again by any of
// them. First thing in main, before any thread starts: a thread keeps the heap it was given.
void keep_few_heaps();

// Gives the system back the whole pages the heaps hold free: for when the program has become quiet after
// work, as it walks every heap under its lock.
void give_back_free_memory();

}  // namespace platform
