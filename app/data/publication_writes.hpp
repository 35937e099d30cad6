#pragma once
// The one question the sync engine asks of the pull-request side: whether a
// pull-request write or background read runs on the data clone now. The pull-request
// runtime answers it (app/pr/runtime.cpp); the sync needs nothing else of it.
namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::pr {

// Whether a pull-request write or background read runs now, read off the write gate
// without taking it. False without a runtime or with a poisoned one; never waits. A false answer may be out of date at once; use it only to skip
// optional work.
bool write_in_flight(lib::App& app);

}  // namespace veltrix_lib::pr
