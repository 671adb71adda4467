// The processors this program may run on.
#pragma once

// How many processors the system lets this process run on (its affinity: fewer than the
// machine has under taskset, in a container or a job object); at least 1.
unsigned processors_available();

// How many of those processors are free for threads of this process now: processors_available()
// less the other threads that the system is running at this moment, taken to run on this
// process's processors (as they may: so threads are never started onto busy processors), at
// least 1. Where the system gives no such count, processors_available().
unsigned processors_idle();
