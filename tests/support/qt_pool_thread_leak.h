// LeakSanitizer settings for a Qt program under test.
//
// Qt's raster painting hands large fills to the threads of Qt's global thread pool. When the
// program ends, the pool stops those threads, and each thread frees its own per-thread data as it
// exits, which can be after LeakSanitizer has looked. The data is then reported as leaked (152
// bytes, allocated inside libQt6Core) although Qt frees it: a report that comes about once in a
// hundred runs. Neither the programs nor the tests start pool threads of their own, so whatever is
// allocated while Qt starts one is Qt's to free.
//
// The suppression has to see the whole stack of the allocation, which the slow unwinder gives: the
// fast one stops at the first frame in Qt, whose libraries keep no frame pointers.
#pragma once

namespace korvo::testing {

inline constexpr char kQtPoolThreadLeakSuppression[] = "leak:QThreadPoolPrivate::startThread\n";
inline constexpr char kWholeAllocationStacks[] = "fast_unwind_on_malloc=0";

}  // namespace korvo::testing
