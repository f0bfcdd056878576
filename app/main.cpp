#include "BeadgridApp.h"
#include "BuildStamp.h"

int main(int argc, char **argv)
{
    BeadgridApp::run(argc, argv, buildinfo::buildVersion);
}
