#pragma once

namespace pellar::api {

// Gives the memory the allocator holds freed back to the system a moment after the last call
// (each call starts the wait again, so a burst of work is followed by one release). Called
// after work that allocated much and freed it again: the allocator keeps freed memory
// otherwise, and a large answer or fetch would leave several times the cache's size behind.
void releaseFreedMemorySoon();

}  // namespace pellar::api
