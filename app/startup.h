#pragma once

// Organisation "Selwyth", application "KovaLauncher": what the per-user folders are named after;
// and the installed desktop entry the windows belong to.
void setApplicationIdentity();

// The three lines every run begins its log with.
void logStartupLines();

class InstanceGuard;

// Takes the data root's launcher lock. False when another launcher holds it: that one has been
// asked to show its window and this one must end, having touched nothing. A lock that cannot be
// taken at all is logged, and the launcher runs unguarded rather than not at all.
bool takeInstanceLock(InstanceGuard &guard);
