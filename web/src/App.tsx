import { BrowserRouter } from 'react-router';

import { AppProviders } from './app/AppProviders';
import { AppRoutes } from './routes';

export function App() {
  return (
    <BrowserRouter>
      <AppProviders>
        <AppRoutes />
      </AppProviders>
    </BrowserRouter>
  );
}
