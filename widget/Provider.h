// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppearanceConfiguration.h"
#include "Entry.h"

#include <QSizeF>

#include <functional>

/// What a host tells a provider about the place it draws in. The providers ignore it: a
/// gallery preview shows the user's real calculator, exactly like a placed widget.
struct TimelineContext
{
    QSizeF displaySize;
    bool isPreview = false;
};

/// The timeline provider of the configurable widget: entries carry the configuration's
/// appearance and skin. It keeps nothing; every snapshot and timeline reads the widget's
/// store afresh.
class Provider
{
public:
    /// A fresh calculator in the system appearance and the plain skin; reads no store.
    static Entry placeholder(const TimelineContext &context = {});
    /// The stored calculator with the configuration's appearance and skin.
    static Entry snapshot(
        const AppearanceConfiguration &configuration, const TimelineContext &context = {});
    /// Exactly one snapshot entry; nothing but a reload asks for another.
    static Timeline timeline(
        const AppearanceConfiguration &configuration, const TimelineContext &context = {});
};

/// The timeline provider of the plain widget: the stored calculator, always in the system
/// appearance and the plain skin. Completions run once, before the call returns.
class LegacyProvider
{
public:
    static Entry placeholder(const TimelineContext &context = {});
    static void getSnapshot(
        const TimelineContext &context, const std::function<void(const Entry &)> &completion);
    static void getTimeline(
        const TimelineContext &context, const std::function<void(const Timeline &)> &completion);
};
