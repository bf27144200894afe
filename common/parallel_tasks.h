// Numbered tasks run on every core this process may use, the calling thread among them.
#pragma once

#include <cstddef>
#include <functional>

namespace rp {

// The number of processors this process may run on (its affinity), at least 1.
unsigned UsableCores();

// Runs task(i, worker) for every i in [0, tasks), taken in order by up to
// `threads` threads (0: UsableCores()), the calling thread one of them;
// `worker` tells the threads apart (0 is the calling thread, all below
// `threads`), so that each can keep scratch room of its own. Between two of
// its tasks the calling thread asks `go_on`; false stops the run, and tasks not
// yet taken are left out. An exception of a task stops the run the same way
// and is thrown again here, once every thread has stopped.
void RunTasks(size_t tasks, unsigned threads, const std::function<void(size_t, unsigned)>& task,
              const std::function<bool()>& go_on = {});

}  // namespace rp
