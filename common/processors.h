// The processors this program may run on.
#pragma once

// How many processors the system lets this process run on (its affinity: fewer than the
// machine has under taskset, in a container or a job object); at least 1.
unsigned processors_available();
