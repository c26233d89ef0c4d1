// The sensor program Sorvane3.
#include "app/sorvane_app.h"
#include "flight/flight_table.h"

int main(int argc, char** argv) {
    // The flight table is there before anything else runs, as every shot needs it.
    g_cTrajectory.LoadTable("data.bi");
    CSorvaneApp theApp(MakeMainDialog);
    theApp.InitInstance(argc, argv);
    return 0;
}
