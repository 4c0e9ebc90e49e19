#pragma once
// Qt 6.4's move assignment of a QVarLengthArray loses the target's heap
// storage when both arrays have outgrown their inline room (the elements are
// destroyed, the block is never freed). Arrays that may be assigned that way
// go through moveAssign, which first empties the target back into its inline
// room (assigning an empty array would keep the block).

#include <QVarLengthArray>

#include <utility>

namespace plat {

template <class T, qsizetype Prealloc>
void moveAssign(QVarLengthArray<T, Prealloc>& target, QVarLengthArray<T, Prealloc>&& source)
{
    target.clear();
    // Squeezing reallocates even in the inline room: only a heap block is let go.
    if (target.capacity() > Prealloc)
        target.squeeze();
    target = std::move(source);
}

} // namespace plat
