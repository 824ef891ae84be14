#pragma once

#include <cstddef>

/** The VST3 wrapper's reading of a component state, checked before it reads: the wrapper
    appends its own data to the plug-in's block (8 zero bytes, its parameter tree in the
    framework's binary form, that tree's size as 8 bytes, "JUCEPrivateData") and, when it
    finds the identifier at the end, trusts the stored size and the tree's counts. A size
    larger than the block makes it read before the block's start; a count larger than the
    data makes it allocate that many entries; nesting makes it recurse. */
namespace wrapperstate
{
/** True when the wrapper can read the block safely: within the size limit for a state
    block and, when it carries the wrapper's trailer, one whose size fits and whose tree
    has no count beyond its bytes and no deeper nesting than the state limits allow. A
    block without the trailer is the plug-in's own, checked again by its restore. */
bool isSafeForTheWrapper (const void* data, size_t size);
} // namespace wrapperstate
