// The per-cube matrix work is the load the benchmark measures, so it must really run for every cube
// and every Burn CPU repetition. Its inputs (the shared scaling and rotation) are the same each time,
// and an optimiser would otherwise compute the product once and reuse it. ForgetValue makes the
// compiler treat a value as changed, at no run-time cost: work that reads it afterwards is redone.
#pragma once

#if !defined(__GNUC__) && !defined(__clang__)
// Defined in another translation unit and never inlined: the compiler must assume it writes *value.
void ForgetValueAt(void* value);
#endif

// Also counts as a use of the value, so the work that produced it cannot be dropped as dead.
template <typename T> inline void ForgetValue(T& value) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : "+m"(value));
#else
    ForgetValueAt(&value);
#endif
}

template <typename... T> inline void ForgetValues(T&... values) {
    (ForgetValue(values), ...);
}
