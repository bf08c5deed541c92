// Placeholder until the update check lands.
