#pragma once
// The processors this process may run on: fewer than the machine has under
// taskset, in a container or a cgroup's cpuset. Threads sized to the
// machine rather than to these only take turns on them, each switch and
// each lock between them costing processor time that one thread a
// processor would not spend.

namespace quenzo {

// At least 1.
unsigned usable_processors();

}  // namespace quenzo
