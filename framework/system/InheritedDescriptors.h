#pragma once

// What a process got from whoever started it, beyond its standard input,
// output and error: descriptors that it never asked for and that nothing
// it leaves behind should hold (a caller's pipe, read to its end, would
// wait for as long as any copy stays open).

// Marks every descriptor from 3 up close-on-exec, so that no program this
// process starts inherits one.
void MarkInheritedCloseOnExec();

// Closes every descriptor from 3 up but keep (-1: none), in a process
// that stays behind without exec.
void CloseDescriptorsExcept(int keep);

// Closes every descriptor from first up, in a process that stays behind
// without exec: those open alone, not every number below the limit.
void CloseDescriptorsFrom(int first);

// Opens /dev/null on each of the standard input, output and error that the
// starter left closed, so that no descriptor this process opens later (a
// pipe, a pidfd, a display's connection) takes one of their numbers, where
// a child would find it as its standard stream, or a plan that puts
// /dev/null there would close it.
void OpenMissingStandardStreams();
