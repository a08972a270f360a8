// Start-up lives here once the host lands.
