#pragma once

#include "web/DashboardClient.h"

class AppSettings;

// The request handling behind the dashboard's WebSocket: the same answers
// the TCP server gives for the same request codes.
DashboardClient::Requests dashboardRequests(AppSettings& settings);
