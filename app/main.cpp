// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeadgridApp.h"
#include "BuildStamp.h"

// Hands the command line and build version to the app; once run() returns, the exit status is 0.
int main(int argc, char **argv)
{
    BeadgridApp::run(argc, argv, buildinfo::buildVersion);
}
