// Gives the programs a test starts a console of their own to inherit, so that the console
// device can be named as their input. Natively there is nothing to do (the tests name
// /dev/null instead).
#pragma once

// True when the programs started from now on share a console.
bool share_a_console_with_children();
