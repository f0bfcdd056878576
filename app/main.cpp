/*
 * Hands the command line and build version to BeadgridApp::run() and exits with its result.
 */
#include "BeadgridApp.h"
#include "BuildStamp.h"

int main(int argc, char **argv)
{
    return BeadgridApp::run(argc, argv, buildinfo::buildVersion);
}
