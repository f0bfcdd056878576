// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// How performing an intent ended. The widget ignores it, as the platform's intents report
/// nothing; the command line turns it into its exit status.
enum class IntentOutcome {
    Done,
    /// A copy found no clipboard to put its text on.
    NotCopied,
    /// The changed calculator could not be written to the store.
    NotSaved,
};
